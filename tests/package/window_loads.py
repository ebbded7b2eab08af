#!/usr/bin/python3
"""The window of an installed tree finds its page: the program is started on a
private Xvfb display through WebKitWebDriver, the page is waited for until it
shows the version and has the bridge object, and the window is closed.

Exit status 0 on success, 1 on failure, 77 (skipped) when Xvfb, WebKitWebDriver
or selenium is missing.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
import window_e2e as e2e  # noqa: E402


def timed_out(signum, frame):
    raise TimeoutError("the window did not show its page within 240 s")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    args = ap.parse_args()
    for tool in ("Xvfb", "WebKitWebDriver"):
        if not shutil.which(tool):
            print("SKIP: %s is not installed" % tool)
            return e2e.SKIP
    try:
        import selenium  # noqa: F401
    except ImportError:
        print("SKIP: selenium is not installed")
        return e2e.SKIP

    program = os.path.abspath(args.program)
    # Without a display the program stops at the window, after reading its
    # page; a page it cannot find is named on stderr. A WebDriver session with
    # a program that stops at once would wait for it without end.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    res = subprocess.run([program], env=env, capture_output=True, text=True, timeout=60)
    if "index.html" in res.stderr:
        print("the program does not find its page: %s" % res.stderr.strip())
        return 1

    signal.signal(signal.SIGALRM, timed_out)
    signal.alarm(240)
    tmp = tempfile.mkdtemp(prefix="lorvex-window-loads-")
    xvfb = None
    page = None
    try:
        xvfb = e2e.Xvfb()
        os.environ["DISPLAY"] = xvfb.display
        os.environ.pop("WAYLAND_DISPLAY", None)
        os.environ["GDK_BACKEND"] = "x11"
        os.environ["HOME"] = tmp
        os.environ["XDG_CONFIG_HOME"] = os.path.join(tmp, "config")
        page = e2e.Page(program)
        title = page.js("return document.title")
        e2e.check("转换器" in title, "unexpected page title %r" % title)
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        signal.alarm(0)
        if page:
            page.quit()
        if xvfb:
            xvfb.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    print("window loads its page: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
