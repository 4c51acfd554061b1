#!/usr/bin/python3
"""Drives headless Chromium through page.html, served from another origin on loopback, against a
running tarnvel server: the whole flow from an origin the CORS rules allow, then a request from
one they refuse, which the browser must block. A screenshot of the page is saved on failure.

usage: browser_check.py API_URL ARTIFACT_DIR
Exit 0 on success, 1 on failure, 77 when Chromium or its driver is not installed.
"""
import functools
import http.server
import os
import shutil
import socket
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The front-end development origins the server allows; the first free port is used.
ALLOWED_PORTS = (3000, 3001)


def serve(port):
    handler = functools.partial(QuietHandler, directory=HERE)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def start_allowed_origin():
    for port in ALLOWED_PORTS:
        try:
            return serve(port)
        except OSError:
            continue
    return None


def make_driver(profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for arg in (
        "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
        f"--user-data-dir={profile}", "--window-size=1000,800",
        # Nothing but loopback: no background services, no name look-ups, and a proxy that
        # does not exist for anything that still tries to leave the machine.
        "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--disable-default-apps",
        "--disable-domain-reliability", "--disable-client-side-phishing-detection",
        "--disable-features=OptimizationHints,MediaRouter,Translate",
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1",
        "--proxy-server=http://127.0.0.1:9", "--proxy-bypass-list=127.0.0.1;localhost;[::1]",
    ):
        options.add_argument(arg)
    service = Service(executable_path=shutil.which("chromedriver"))
    return webdriver.Chrome(service=service, options=options)


def wait_result(driver, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = driver.execute_script("return window.tarnvelResult || null;")
        if result is not None:
            return result
        time.sleep(0.1)
    return {"ok": False, "error": "the page did not finish"}


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    api, artifacts = sys.argv[1].rstrip("/"), sys.argv[2]
    if not shutil.which("chromium") or not shutil.which("chromedriver"):
        print("chromium or chromedriver is not installed; run scripts/install-browser-test")
        return 77
    try:
        import selenium  # noqa: F401
    except ImportError:
        print("python3-selenium is not installed; run scripts/install-browser-test")
        return 77

    allowed = start_allowed_origin()
    if allowed is None:
        print(f"no free port among {ALLOWED_PORTS} on 127.0.0.1 for the allowed origin")
        return 1
    refused = serve(0)  # any other port is an origin the server does not list
    os.makedirs(artifacts, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="tarnvel-chromium-")
    driver = None
    failed = False
    try:
        driver = make_driver(profile)
        driver.set_page_load_timeout(30)
        for name, origin, mode in (
            ("flow", f"http://localhost:{allowed.server_address[1]}", "flow"),
            ("refused", f"http://127.0.0.1:{refused.server_address[1]}", "refused"),
        ):
            driver.get(f"{origin}/page.html?api={api}&mode={mode}")
            result = wait_result(driver)
            print(f"{name} from {origin}: {result}")
            if not result.get("ok"):
                failed = True
                shot = os.path.join(artifacts, f"browser-{name}.png")
                driver.save_screenshot(shot)
                print(f"screenshot: {shot}")
                print(driver.find_element("id", "log").text)
    except Exception as e:  # the driver failing to start or to talk to the browser
        failed = True
        print(f"browser error: {e}")
        if driver is not None:
            try:
                driver.save_screenshot(os.path.join(artifacts, "browser-error.png"))
            except Exception:
                pass
    finally:
        if driver is not None:
            driver.quit()
        allowed.shutdown()
        refused.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
