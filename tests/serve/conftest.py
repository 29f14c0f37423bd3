"""What the Python tests of kestrin serve share: a running server."""

import contextlib
import os
import re
import signal
import subprocess

COMMAND = os.environ.get("KESTRIN_COMMAND", "kestrin")


@contextlib.contextmanager
def running_server(folder, offices):
    """A `kestrin serve` on a free loopback port with its state in `folder`;
    yields its base URL ("http://127.0.0.1:PORT"). It must drain on TERM,
    exit 0 and leave its state folder empty."""
    state = os.path.join(folder, "state")
    os.mkdir(state)
    process = subprocess.Popen(
        [COMMAND, "serve", "--listen", "127.0.0.1:0", "--offices", str(offices), "--state-dir", state],
        stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
    line = process.stdout.readline()
    match = re.search(r"http://127\.0\.0\.1:\d+", line)
    assert match, "the server did not start: " + line
    yield match.group(0)
    process.send_signal(signal.SIGTERM)
    assert process.wait(timeout=120) == 0
    assert os.listdir(state) == [], "nothing is left in the state folder"
