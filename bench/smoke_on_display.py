#!/usr/bin/python3
"""Runs a benchmark's smoke run on a headless X server of its own (Xvfb, display chosen by
the server itself, so that parallel runs never share one).

    smoke_on_display.py PROGRAM [ARGUMENTS...]
"""
import os
import signal
import subprocess
import sys


def start_xvfb(screen):
    """A headless X server on a display it chooses itself: (server, ":N"), or (server, None)
    when it did not start."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", screen, "-nolisten", "tcp",
                             "-noreset"], pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    # The number and its newline may come in two writes: a read end closed between them ends the
    # server at once.
    number = b""
    while not number.endswith(b"\n"):
        part = os.read(read, 32)
        if not part:
            break
        number += part
    os.close(read)
    return xvfb, (":" + number.decode().strip()) if number.strip() else None


def main(command):
    xvfb, display = start_xvfb("1920x1080x24")
    if display is None:
        sys.stderr.write("Xvfb did not start\n")
        xvfb.kill()
        xvfb.wait()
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
