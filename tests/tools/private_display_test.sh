#!/usr/bin/env bash
# The private X display of a test run lives on after its last client leaves.
# An X server that restarts then refuses the connections that arrive
# meanwhile; under Wine, a test program whose display connection is refused
# gets no display driver and no window-surface extensions. A restart clears
# what the clients left on the root window, which makes it visible: one
# client marks the root window and leaves, the next finds the mark.
#
# The next client connects only once the server has closed the first one's
# connection, which it does as it handles the leave: before that the server
# still counts a client and would not restart, and the test would prove
# nothing. The server's open sockets show it; asking the server itself over
# X would make another client and keep it from ever being without one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine-env"

start_display 64x64x24
trap 'kill "$xvfb_pid"' EXIT

XVFB_PID=$xvfb_pid python3 - <<'PYTHON'
import ctypes
import os
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                   ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
XA_STRING = 31
MARK = b"left by the first client"


def server_sockets():
    """The sockets the server holds open, each as "socket:[inode]"."""
    folder = f"/proc/{os.environ['XVFB_PID']}/fd"
    found = set()
    for fd in os.listdir(folder):
        try:
            target = os.readlink(os.path.join(folder, fd))
        except FileNotFoundError:
            continue
        if target.startswith("socket:"):
            found.add(target)
    return found


def connect():
    """A connection, waiting out a server that is restarting."""
    deadline = time.monotonic() + 10
    while True:
        display = x11.XOpenDisplay(None)
        if display or time.monotonic() > deadline:
            return display
        time.sleep(0.05)


listening = server_sockets()
first = connect()
if not first:
    sys.exit("the display refused its first client")
connection = server_sockets() - listening
if not connection:
    sys.exit("the server holds no socket for its first client")
name = x11.XInternAtom(first, b"TESK_DISPLAY_MARK", 0)
x11.XChangeProperty(first, x11.XDefaultRootWindow(first), name, XA_STRING, 8, 0, MARK, len(MARK))
x11.XSync(first, 0)
x11.XCloseDisplay(first)
# A server that restarts does so right after it closes its last client's
# connection, before it takes the next one.
deadline = time.monotonic() + 10
while server_sockets() & connection:
    if time.monotonic() > deadline:
        sys.exit("the server did not close its first client's connection within ten seconds")
    time.sleep(0.01)

second = connect()
if not second:
    sys.exit("the display refused the next client after the last one left")
name = x11.XInternAtom(second, b"TESK_DISPLAY_MARK", 0)
kind, unit, count, rest = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
data = ctypes.c_void_p()
x11.XGetWindowProperty(second, x11.XDefaultRootWindow(second), name, 0, 64, 0, XA_STRING, ctypes.byref(kind),
                       ctypes.byref(unit), ctypes.byref(count), ctypes.byref(rest), ctypes.byref(data))
found = ctypes.string_at(data, count.value) if data.value else b""
if data.value:
    x11.XFree(data)
x11.XCloseDisplay(second)
if found != MARK:
    sys.exit("the display restarted when its last client left: the root window lost its mark")
print("the display kept its state after its last client left")
PYTHON
