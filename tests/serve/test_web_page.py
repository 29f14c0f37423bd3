"""The page at / of `kestrin serve`, in a real headless Chromium.

KESTRIN_COMMAND names the kestrin program, KESTRIN_SOURCE_DIR the sources.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time

import pytest
from conftest import running_server
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

COMMAND = os.environ.get("KESTRIN_COMMAND", "kestrin")
SOURCES = os.environ.get("KESTRIN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


@pytest.fixture(scope="module")
def folder():
    path = tempfile.mkdtemp(prefix="kestrin-page-test-")
    yield path
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture(scope="module")
def server(folder):
    with running_server(folder, offices=1) as url:
        yield url + "/"


@pytest.fixture(scope="module")
def browser(folder):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless", "--disable-gpu", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-first-run",
                     "--user-data-dir=" + os.path.join(folder, "profile")):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                              options=options)
    downloads = os.path.join(folder, "downloads")
    os.mkdir(downloads)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    driver.downloads = downloads
    yield driver
    driver.quit()


def pdf_pages(path):
    output = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", output, re.M).group(1))


def test_a_deck_converts_and_a_broken_file_shows_its_error(server, browser, folder):
    broken = os.path.join(folder, "broken.pptx")
    with open(broken, "w") as file:
        file.write("not a presentation")
    deck = os.path.abspath(os.path.join(SOURCES, "examples", "three-slides.fodp"))

    browser.get(server)
    browser.find_element(By.ID, "files").send_keys(deck + "\n" + broken)
    browser.find_element(By.ID, "convert").click()
    wait = WebDriverWait(browser, 120)
    wait.until(lambda b: len(b.find_elements(By.CSS_SELECTOR, ".deck.done, .deck.failed")) == 2)

    rows = {row.find_element(By.CLASS_NAME, "name").text: row for row in browser.find_elements(By.CLASS_NAME, "deck")}
    good = rows["three-slides.fodp"]
    assert good.get_attribute("data-percent") == "100"
    assert "3 pages" in good.find_element(By.CLASS_NAME, "status").text
    bad = rows["broken.pptx"]
    assert "failed" in bad.get_attribute("class")
    assert "'broken.pptx'" in bad.find_element(By.CLASS_NAME, "error").text

    good.find_element(By.CLASS_NAME, "download").click()
    target = os.path.join(browser.downloads, "three-slides.pdf")
    deadline = time.monotonic() + 60
    while not os.path.exists(target) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert pdf_pages(target) == 3
    # The previews: one picture a slide.
    wait.until(lambda b: len(good.find_elements(By.CSS_SELECTOR, ".previews img")) == 3)
