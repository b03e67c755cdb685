"""A run at a terminal (tmux gives tolinfo.exe a pseudo-terminal, which Wine
turns into a console): the progress line is drawn while a large log
directory is packed, and the final screen holds exactly the text of a
redirected run, which shows no progress at all."""

import os
import re
import shlex
import subprocess
import time
import unittest

import harness
from console import PROMPT

TERMINAL_TIMEOUT = 300


class Terminal:
    """One tmux server of its own running a command in a window that stays
    after the command ends."""

    def __init__(self, test, script):
        # The server's socket lies in the test's directory, removed with it.
        self.socket = os.path.join(test.tmp, "tmux.sock")
        self.raw = os.path.join(test.tmp, "terminal.raw")
        self.tmux("new-session", "-d", "-x", "160", "-y", "120", "bash", script)
        test.addCleanup(self.tmux, "kill-server")
        self.tmux("set-option", "-g", "remain-on-exit", "on")
        self.tmux("pipe-pane", "-o", f"cat >> {shlex.quote(self.raw)}")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True,
                                      text=True, timeout=30)

    def screen(self):
        lines = self.tmux("capture-pane", "-p", "-S", "-", "-E", "-").stdout.split("\n")
        lines = [line.rstrip() for line in lines]
        while lines and not lines[-1]:
            lines.pop()
        return lines

    def wait_for(self, predicate, what):
        deadline = time.monotonic() + TERMINAL_TIMEOUT
        while time.monotonic() < deadline:
            if predicate():
                return
            time.sleep(0.2)
        raise AssertionError(f"timed out waiting for {what}:\n" + "\n".join(self.screen()))

    def dead(self):
        return self.tmux("display-message", "-p", "#{pane_dead}").stdout.strip() == "1"


class ConsoleProgressTest(harness.InstallTestCase):

    maxDiff = None

    def setUp(self):
        super().setUp()
        # Enough files that packing log takes several progress intervals.
        many = self.path("log", "many")
        os.makedirs(many)
        for i in range(3000):
            with open(os.path.join(many, f"f{i:04d}.log"), "wb") as f:
                f.write(b"x" * (100 + i % 900))

    def test_progress_is_drawn_and_erased(self):
        redirected = self.run_tolinfo()
        self.assertEqual(redirected.returncode, 0, redirected.stdout)
        self.assertNotIn("members", redirected.stdout)

        env = harness.clean_env({"TOLUMA_DIR": self.win_root})
        script = os.path.join(self.tmp, "run.sh")
        with open(script, "w") as f:
            f.write(f"cd {shlex.quote(self.tmp)}\n")
            f.write("exec env -i " + " ".join(shlex.quote(f"{k}={v}") for k, v in env.items()) +
                    f" {shlex.quote(harness.WINE_RUN)} {shlex.quote(harness.TOLINFO_EXE)}"
                    # Wine's own messages stay off the screen.
                    f" 2>{shlex.quote(os.path.join(self.tmp, 'stderr.txt'))}\n")
        term = Terminal(self, script)
        term.wait_for(lambda: any(PROMPT.rstrip() in line for line in term.screen()), "the question")
        term.tmux("send-keys", "n", "Enter")
        term.wait_for(term.dead, "the end of the run")

        # The typed answer shows after the prompt; otherwise the screen is the
        # redirected transcript.
        expected = redirected.stdout.replace(PROMPT, PROMPT + "n\n").split("\n")
        expected = [line.expandtabs().rstrip() for line in expected]
        while expected and not expected[-1]:
            expected.pop()
        screen = [line for line in term.screen() if not line.startswith("Pane is dead")]
        while screen and not screen[-1]:
            screen.pop()
        self.assertEqual(screen, expected)
        # Wine draws the console with escape sequences, blanks as cursor moves:
        # without them the progress line reads "log:12members,3456bytes".
        with open(term.raw, "rb") as f:
            drawn = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", f.read())
        self.assertRegex(drawn, rb"log:\d+members,\d+bytes", "a progress line was drawn")


if __name__ == "__main__":
    unittest.main()
