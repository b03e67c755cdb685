"""What a run of tolinfo.exe prints on the console, piece by piece, with LF
line ends (harness.Result.stdout)."""

PROMPT = "Do you have any network problem (y/N)? : "
SUPPORT_ADDRESS = "https://support.toluma.example/"


def sep(n, blank=False):
    """A separator line: a blank, n '=' and the line end (a blank before it)."""
    return " " + "=" * n + (" \n" if blank else "\n")


BANNER = sep(60) + "\tTOLINFO Version Toluma Network Backup 5.2.27 (c) Toluma Software\n" + sep(60)


def stopped(reason, location):
    """A start-up that failed: the banner, the stop line and the reason line
    ending with the failure location."""
    return BANNER + "Bad end: Impossible to get TOLUMA_DIR\n" + f"{reason} (location {location})\n"


def locations(win_root):
    """Where the run works, and the warning to the user."""
    return "".join([
        f" Toluma directory => {win_root}\n",
        f" Toluma tmp => {win_root}\\tmp\n",
        f" Toluma info directory => {win_root}\\tolinfo\n",
        " The current machine IS NOT a backup server\n",
        " Before using this script please: \n",
        "     - stop all backups running\n",
        "     - stop all restorations running\n",
        "     - and stop all libraries ( <Libraries Management><Stop> ) \n",
        "\n\n",
    ])


# The three reports, when each succeeds.
REPORTS = "".join([
    sep(55, True), "\t    Retrieving general information \n", sep(55, True), "\n",
    ".... Retrieving operating system information\n",
    "done ....\n",
])

# The five product directories, when each is packed.
PRODUCT_DIRS = "".join([
    ".... Retrieving toluma information\n", "done ....\n",
    ".... Retrieving tolboot information\n", "done ....\n",
    ".... Retrieving tolc information\n", "done ....\n",
    ".... Retrieving language information\n", "done ....\n",
    sep(55), "\t  Checking network .....\n", sep(55),
])


def head(win_root):
    """Everything up to the packing of the product directories."""
    return BANNER + locations(win_root) + REPORTS


def question(prompts=1, network_check=False, check_lines=()):
    """The question (asked again after each empty answer), the network check
    after a yes with the lines the run prints about it, and the packing
    heading."""
    text = PROMPT * prompts
    if network_check:
        text += ".... Starting Network check module. This operation may take time !!!\n"
        text += "".join(line + "\n" for line in check_lines)
        text += "done ....\n"
    return text + "\n\n\n" + sep(55) + "\t  Formating information .....\n" + sep(55) + \
        "\n.... Packing all information\n"


def closing(win_root, archive):
    """The end of a complete run, naming the archive to attach."""
    return "".join([
        "done ....\n", "\n\n\n", sep(63),
        f"    Attach the file {win_root}\\tmp\\{archive} to your \n",
        f"    incident ticket at {SUPPORT_ADDRESS}\n",
        "    with a complete description of your problem.\n",
        "\n\n\n",
    ])


def full(win_root, archive, network_check=False, prompts=1, check_lines=()):
    """The whole transcript of a complete run."""
    return head(win_root) + PRODUCT_DIRS + question(prompts, network_check, check_lines) + \
        closing(win_root, archive)
