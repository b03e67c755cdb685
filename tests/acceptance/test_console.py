"""A run at a terminal (tmux gives tolinfo.exe a pseudo-terminal, which Wine
turns into a console): the progress line is drawn while the log directory
is packed, and the final screen holds exactly the text of a redirected run,
which shows no progress at all. An installation path with
characters outside the old code pages reads right on the console, and the
console's code page is the same before and after the run."""

import os
import re
import shlex
import shutil
import subprocess
import tarfile
import time
import unittest

import harness
from console import PROMPT

TERMINAL_TIMEOUT = 300


def wine_script(test, *args, env=None):
    """A script that runs a Windows program under Wine in the test's
    directory, with a clean environment naming the test's installation (and
    env's settings)."""
    env = harness.clean_env({"TOLUMA_DIR": test.win_root, **(env or {})})
    script = os.path.join(test.tmp, "run.sh")
    with open(script, "w") as f:
        f.write(f"cd {shlex.quote(test.tmp)}\n")
        f.write("exec env -i " + " ".join(shlex.quote(f"{k}={v}") for k, v in env.items()) +
                " " + " ".join(shlex.quote(a) for a in (harness.WINE_RUN, *args)) +
                # Wine's own messages stay off the screen.
                f" 2>{shlex.quote(os.path.join(test.tmp, 'stderr.txt'))}\n")
    return script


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

    def drawn(self):
        """Everything drawn in the window so far, without Wine's escape
        sequences or blanks: Wine draws blanks as cursor moves."""
        try:
            with open(self.raw, "rb") as f:
                raw = f.read()
        except FileNotFoundError:
            return b""
        return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", raw).replace(b" ", b"")

    def dead(self):
        return self.tmux("display-message", "-p", "#{pane_dead}").stdout.strip() == "1"

    def answer(self, key):
        """Answers the question with key and waits for the end of the run."""
        self.wait_for(lambda: self.dead() or any(PROMPT.rstrip() in line for line in self.screen()),
                      "the question")
        self.tmux("send-keys", key, "Enter")
        self.wait_for(self.dead, "the end of the run")


def many_logs(test, count):
    """count small files in the installation's log directory."""
    many = test.path("log", "many")
    os.makedirs(many)
    for i in range(count):
        with open(os.path.join(many, f"f{i:05d}.log"), "wb") as f:
            f.write(b"x" * (100 + i % 900))


class ConsoleProgressTest(harness.InstallTestCase):

    maxDiff = None

    # Each reading of the progress clock is one interval after the one
    # before: every report after a packing's first is due, whatever the
    # machine's speed.
    STEP_CLOCK = {"TOLINFOTEST_STEP_CLOCK": "1"}

    def setUp(self):
        super().setUp()
        # Enough files that packing log takes several pulls of the packer.
        many_logs(self, 300)

    def test_progress_is_drawn_and_erased(self):
        redirected = self.run_tolinfo(env=self.STEP_CLOCK, exe=harness.TOLINFOTEST_EXE)
        self.assertEqual(redirected.returncode, 0, redirected.stdout)
        self.assertNotIn("members", redirected.stdout)

        term = Terminal(self, wine_script(self, harness.TOLINFOTEST_EXE, env=self.STEP_CLOCK))
        term.answer("n")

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
        # The window's output reaches its copy through a pipe: once the last
        # line is there, so is everything drawn before it. Without blanks
        # the progress line reads "log:12members,3456bytes".
        term.wait_for(lambda: b"withacompletedescriptionofyourproblem." in term.drawn(),
                      "the end of the run in the copy of the window's output")
        self.assertRegex(term.drawn(), rb"log:\d+members,\d+bytes", "a progress line was drawn")



class ConsoleCodePageTest(harness.InstallTestCase):

    def setUp(self):
        super().setUp()
        # The installation below a directory whose name no old code page holds.
        place = os.path.join(self.tmp, "Données Ж 日本")
        os.makedirs(place)
        moved = os.path.join(place, "toluma")
        os.rename(self.root, moved)
        self.root = moved
        self.win_root = harness.win_path(moved)
        # The network check reports the code page of the console it shares
        # with the run.
        os.makedirs(self.path("bin"))
        shutil.copy(os.path.join(harness.BIN_DIR, "consolecp.exe"), self.path("bin", "chkqmx.exe"))

    def test_console_is_utf8_for_the_run_and_restored_after(self):
        # The command interpreter shares the console with tolinfo.exe: its
        # chcp shows the console's code page before and after the run.
        command = f"chcp & {harness.win_path(harness.TOLINFO_EXE)} & chcp"
        term = Terminal(self, wine_script(self, "cmd", "/c", command))
        term.answer("y")

        screen = term.screen()
        pages = [line for line in screen if line.startswith("Active code page:")]
        self.assertEqual(len(pages), 2, "\n".join(screen))
        self.assertNotEqual(pages[0], "Active code page: 65001")
        self.assertEqual(pages[1], pages[0])
        archives = [n for n in os.listdir(self.path("tmp")) if n.endswith(".tar")]
        self.assertEqual(len(archives), 1, "\n".join(screen))
        with tarfile.open(self.path("tmp", archives[0])) as tar:
            check = tar.extractfile("tolinfo/chkqmx.txt").read()
        self.assertEqual(check, b"console output code page 65001\r\n")

        # The final message shows the path as it is.
        attach = f"    Attach the file {self.win_root}\\tmp\\{archives[0]} to your"
        self.assertIn(attach, screen)


class InterruptTest(harness.InstallTestCase):
    """Ctrl+C ends the run at once, at the question as during the packing:
    no archive is written, and the console's code page is the one it had.
    The run is started by a helper that shares its console, lets Ctrl+C
    pass it by, and shows the code page before and after."""

    def interrupt_when(self, ready, what, exe=harness.TOLINFO_EXE, env=None):
        term = Terminal(self, wine_script(self, os.path.join(harness.BIN_DIR, "consolecp.exe"),
                                          harness.win_path(exe), env=env))
        term.wait_for(lambda: term.dead() or ready(term), what)
        self.assertFalse(term.dead(), "\n".join(term.screen()))
        term.tmux("send-keys", "C-c")
        term.wait_for(term.dead, "the end of the run")
        screen = term.screen()
        pages = [line for line in screen if line.startswith("console output code page")]
        self.assertEqual(len(pages), 2, "\n".join(screen))
        self.assertEqual(pages[1], pages[0])
        # The helper's line may follow the prompt or the progress line.
        self.assertTrue(any("exit status " in line for line in screen), "\n".join(screen))
        self.assertEqual([n for n in os.listdir(self.path("tmp"))], [])
        return screen

    def test_ctrl_c_at_the_question(self):
        screen = self.interrupt_when(
            lambda term: any(PROMPT.rstrip() in line for line in term.screen()), "the question")
        self.assertFalse([line for line in screen if "Formating information" in line], screen)

    def test_ctrl_c_while_log_is_packed(self):
        # The run waits in the middle of a file of log until the pause ends,
        # which only Ctrl+C does here.
        with open(self.path("log", "big.lg1"), "wb") as f:
            f.write(b"L" * (2 * 1024 * 1024))
        settings, paused = self.pause_settings(1024 * 1024)
        screen = self.interrupt_when(lambda term: os.path.exists(paused), "the packing of log",
                                     exe=harness.TOLINFOTEST_EXE, env=settings)
        self.assertFalse([line for line in screen if "Retrieving tolboot" in line], screen)


if __name__ == "__main__":
    unittest.main()
