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
import sys
import tempfile
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
import window_e2e as e2e  # noqa: E402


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
        page = e2e.Page(os.path.abspath(args.program))
        title = page.js("return document.title")
        e2e.check("转换器" in title, "unexpected page title %r" % title)
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        if page:
            page.quit()
        if xvfb:
            xvfb.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    print("window loads its page: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
