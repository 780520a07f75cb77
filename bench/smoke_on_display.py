#!/usr/bin/python3
"""Runs a benchmark's smoke run on a headless X server of its own (Xvfb, display chosen by
the server itself, so that parallel runs never share one; Testing/Servers/x_display.py).

    smoke_on_display.py PROGRAM [ARGUMENTS...]
"""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "Testing", "Servers"))
from x_display import start_xvfb  # noqa: E402


def main(command):
    with tempfile.TemporaryDirectory(prefix="smoke-display-") as folder:
        xvfb, display = start_xvfb(folder, "1920x1080x24")
        if xvfb is None:
            sys.stderr.write("Xvfb did not start; it said:\n%s\n" % display)
            return 1
        environment = dict(os.environ, DISPLAY=display)
        program = subprocess.Popen(command, env=environment)
        # CTest's timeout ends this script: the benchmark and the server end with it.
        signal.signal(signal.SIGTERM, lambda *_: program.terminate())
        try:
            return program.wait()
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            xvfb.terminate()
            xvfb.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
