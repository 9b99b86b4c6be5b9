#!/usr/bin/env python3
"""The page of mirelo-server in a real browser.

Starts the simulated service (the web_scene helper), starts the built mirelo-server against it, and drives
the page in headless Chromium through Selenium as a user would: a pasted share text becomes a row whose bar
fills and whose file link serves the saved bytes; a removed item shows its reason in words; a job can be
cancelled and removed; the keyboard alone submits; a Chinese browser gets the Chinese page; the page fits a
phone's width and asks no other host. Then the server stops on SIGTERM and comes back on the same port with a
token and a queue of one, under the open page, which finds it again, asks for the token, says when the queue
is full, and gets the saved file with its cookie alone. Screenshots at 360 px and 1280 px go to --shots.
Every wait is bounded.
"""

import argparse
import hashlib
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.error
import urllib.request

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError as missing:
    sys.exit('%s: %s (bash scripts/need test installs chromium, chromium-driver and python3-selenium)' %
             (sys.executable, missing))

ListeningLine = re.compile(r'mirelo-server: listening on (http://127\.0\.0\.1:(\d+)/)')


class Failure(Exception):
    pass


def Check(condition, message):
    if not condition:
        raise Failure(message)


def WaitFor(what, probe, timeout=60.0, interval=0.1):
    """Polls probe() until it gives a true value, at most `timeout` seconds; gives that value."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            last = probe()
        except Failure:
            raise
        except Exception as error:  # a page in the middle of a change: try again
            last = error
        if last and not isinstance(last, Exception):
            return last
        if time.monotonic() > deadline:
            raise Failure('waited %.0f s for %s; last seen: %r' % (timeout, what, last))
        time.sleep(interval)


class LineReader:
    """The lines of a child's stream, read on a thread so that a wait for one has a bound."""

    def __init__(self, stream):
        self.lines = queue.Queue()
        self.seen = []
        self.thread = threading.Thread(target=self._Read, args=(stream,), daemon=True)
        self.thread.start()

    def _Read(self, stream):
        for line in iter(stream.readline, ''):
            self.seen.append(line.rstrip('\n'))
            self.lines.put(line.rstrip('\n'))
        self.lines.put(None)

    def Next(self, timeout):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def Text(self):
        return '\n'.join(self.seen[-40:])


class Scene:
    """The simulated service in its helper process; it serves until its standard input closes."""

    def __init__(self, binary):
        self.process = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.reader = LineReader(self.process.stdout)
        line = self.reader.Next(60)
        Check(line, 'the scene printed nothing')
        self.data = json.loads(line)

    def __getitem__(self, key):
        return self.data[key]

    def Stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def ServerEnvironment(home):
    environment = {key: value for key, value in os.environ.items()
                   if key.lower() not in ('http_proxy', 'https_proxy', 'all_proxy', 'no_proxy')}
    # The records, the config file and the sources' standing go into the test's own folders.
    for name in ('XDG_STATE_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_DATA_HOME'):
        environment[name] = os.path.join(home, name.lower())
    environment['HOME'] = home
    return environment


class Server:
    """mirelo-server as a child process, listening on a free loopback port."""

    def __init__(self, binary, arguments, environment):
        self.process = subprocess.Popen([binary] + arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, env=environment)
        self.out = LineReader(self.process.stdout)
        self.err = LineReader(self.process.stderr)
        self.url = None
        deadline = time.monotonic() + 30
        while self.url is None:
            line = self.err.Next(max(0.1, deadline - time.monotonic()))
            if line is None:
                self.Kill()
                raise Failure('no "mirelo-server: listening on http://127.0.0.1:PORT/" line on stderr '
                              '(exit status %r):\n%s' % (self.process.poll(), self.err.Text()))
            match = ListeningLine.search(line)
            if match:
                self.url = match.group(1)
                self.port = int(match.group(2))

    def Stop(self):
        """SIGTERM; gives the exit status."""
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.Kill()
            raise Failure('mirelo-server did not end within 30 s of SIGTERM')

    def Kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def Fetch(url, method='GET', body=None):
    request = urllib.request.Request(url, method=method, data=body)
    if body is not None:
        request.add_header('Content-Type', 'application/json')
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def Browser(language, profile):
    options = webdriver.ChromeOptions()
    for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                     '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
                     '--disable-component-update', '--disable-sync', '--disable-default-apps',
                     '--disable-extensions', '--disable-domain-reliability', '--window-size=1280,900',
                     # Nothing the browser does may leave the machine: every name but loopback fails.
                     '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
                     '--lang=' + language, '--user-data-dir=' + profile):
        options.add_argument(argument)
    options.add_experimental_option('prefs', {'intl.accept_languages': language + ',' + language.split('-')[0]})
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL', 'performance': 'ALL'})
    driver = webdriver.Chrome(service=Service(executable_path=shutil.which('chromedriver') or
                                              '/usr/bin/chromedriver'), options=options)
    driver.set_page_load_timeout(60)
    driver.set_script_timeout(30)
    return driver


def SetWidth(driver, width):
    driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                           {'width': width, 'height': 1100 if width < 600 else 900, 'deviceScaleFactor': 1,
                            'mobile': width < 600})


def Screenshot(driver, folder, name):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    Check(driver.save_screenshot(path), 'no screenshot ' + path)
    return path


# What the test reads of one row, in one go so that it is one moment's picture.
RowScript = '''
const row = document.querySelector('li.job[data-job="' + arguments[0] + '"]');
if (!row) return null;
const text = (selector) => { const e = row.querySelector(selector); return e && !e.hidden ? e.textContent : ''; };
const bar = row.querySelector('progress');
const image = row.querySelector('.thumb img');
return {
    state: row.dataset.state, stateText: text('.state'), kind: text('.kind'), desc: text('.desc'),
    author: text('.author'), percent: text('.percent'), rate: text('.rate'), left: text('.left'),
    reason: text('.reason'),
    value: bar.hasAttribute('value') ? bar.value : null, max: bar.max,
    cover: image ? {src: image.getAttribute('src'), width: image.naturalWidth, complete: image.complete} : null,
    icon: !!row.querySelector('.thumb .icon'),
    files: Array.from(row.querySelectorAll('.files li')).map((li) => ({
        play: li.querySelector('a.play') && li.querySelector('a.play').getAttribute('href'),
        playTarget: li.querySelector('a.play') && li.querySelector('a.play').target,
        download: li.querySelector('a.download') && li.querySelector('a.download').getAttribute('href'),
        downloadName: li.querySelector('a.download') && li.querySelector('a.download').getAttribute('download'),
        labels: Array.from(li.querySelectorAll('a')).map((a) => a.getAttribute('aria-label') || a.textContent),
    })),
    button: (() => { const b = row.querySelector('button'); return b && {
        text: b.textContent, label: b.getAttribute('aria-label'), cls: b.className, tag: b.tagName }; })(),
};
'''


def Row(driver, job):
    return driver.execute_script(RowScript, job)


def JobIds(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('li.job')).map((li) => li.dataset.job);")


def NewRows(driver, before, count):
    def probe():
        ids = [job for job in JobIds(driver) if job not in before]
        return ids if len(ids) >= count else None
    return WaitFor('%d new row(s)' % count, probe, 30)


def Record(base, job):
    status, body = Fetch(base + 'api/jobs/' + job)
    Check(status == 200, 'GET /api/jobs/%s answered %d' % (job, status))
    return json.loads(body)


def Focused(driver):
    return driver.execute_script(
        'const e = document.activeElement; return e && (e.id || e.tagName + "." + e.className);')


def TabTo(driver, element_id, most=30):
    """Presses Tab until the element has focus; gives the ids of what got focus on the way."""
    passed = []
    for _ in range(most):
        ActionChains(driver).send_keys(Keys.TAB).perform()
        focused = Focused(driver)
        passed.append(focused)
        if focused == element_id:
            return passed
    raise Failure('Tab never reached #%s; focus went: %s' % (element_id, passed))


def Type(driver, text):
    ActionChains(driver).send_keys(text).perform()


def Paste(driver, text):
    # The whole text arrives in one input, as a paste does, at the focused element.
    driver.execute_cdp_cmd('Input.insertText', {'text': text})


# The SHA-256 of what the page itself gets from an address, with its own cookie.
PageFetchScript = '''
const done = arguments[arguments.length - 1];
fetch(arguments[0], {credentials: 'same-origin'})
    .then((answer) => answer.ok ? answer.arrayBuffer() : Promise.reject(new Error('status ' + answer.status)))
    .then((bytes) => crypto.subtle.digest('SHA-256', bytes))
    .then((digest) => done(Array.from(new Uint8Array(digest)).map((b) => b.toString(16).padStart(2, '0')).join('')))
    .catch((error) => done('failed: ' + error.message));
'''


def Sha256(data):
    return hashlib.sha256(data).hexdigest()


# ---- The checks, each a named step on the same server ----

class PageTest:
    def __init__(self, args, temp):
        self.args = args
        self.temp = temp
        self.failures = []
        self.scene = None
        self.server = None
        self.driver = None
        self.saved_job = None
        self.videos = os.path.join(temp, 'videos')
        self.console = []
        self.requests = []
        self.removed_job = None
        self.slow_job = None
        self.language = None

    def Step(self, name, function):
        print('--- ' + name, flush=True)
        try:
            function()
            print('    ok', flush=True)
            return True
        except Failure as failure:
            self.failures.append('%s: %s' % (name, failure))
        except Exception:
            self.failures.append('%s: %s' % (name, traceback.format_exc()))
        print('    FAILED: ' + self.failures[-1], flush=True)
        return False

    @property
    def base(self):
        return self.server.url

    def StartServer(self, extra=(), listen='127.0.0.1:0'):
        arguments = list(self.scene['server_args']) + ['--listen', listen, '-o', self.videos] + list(extra)
        return Server(self.args.server, arguments, ServerEnvironment(os.path.join(self.temp, 'home')))

    def Open(self, language):
        self.CloseBrowser()
        self.language = language
        self.driver = Browser(language, os.path.join(self.temp, 'profile-' + language))
        SetWidth(self.driver, 1280)
        self.driver.get(self.base)
        WaitFor('the page to start', lambda: self.driver.execute_script(
            "return document.getElementById('submit').textContent.trim() !== '' && "
            "document.documentElement.lang !== ''"), 30)

    # What the browser logged, kept over the browsers of the run.
    def CollectLogs(self):
        self.console.extend(entry['message'] for entry in self.driver.get_log('browser'))
        for entry in self.driver.get_log('performance'):
            message = json.loads(entry['message'])['message']
            if message.get('method') == 'Network.requestWillBeSent':
                self.requests.append(message['params']['request']['url'])

    def CloseBrowser(self):
        if self.driver:
            try:
                self.CollectLogs()
            finally:
                self.driver.quit()
                self.driver = None

    def Box(self):
        return self.driver.find_element(By.ID, 'link')

    # A pasted share text: a row that fills its bar, says what the item is, and links the saved bytes.
    def SavesAPastedShareText(self):
        driver = self.driver
        Check(driver.execute_script('return document.documentElement.lang') == 'en', 'html lang is not en')
        Check(driver.find_element(By.ID, 'submit').text == 'Download', 'the English button text is missing')
        Check(driver.find_element(By.ID, 'jobs-empty').is_displayed(), 'an empty list does not say so')
        before = JobIds(driver)
        self.Box().click()
        Paste(driver, self.scene['saved_text'])
        Check(self.Box().get_attribute('value') == self.scene['saved_text'], 'the box does not hold the text')
        driver.find_element(By.ID, 'submit').click()
        job = NewRows(driver, before, 1)[0]
        self.saved_job = job
        Check(not driver.find_element(By.ID, 'jobs-empty').is_displayed(), 'the empty note stays')
        Check(self.Box().get_attribute('value') == '', 'the box keeps the text after it was taken')

        # The bar moves on the way: a part of it, with the speed, while the file comes.
        partial = []

        def saved():
            row = Row(driver, job)
            if row and row['state'] == 'running':
                match = re.fullmatch(r'(\d+)%', row['percent'])
                if match and 0 < int(match.group(1)) < 100 and row['rate'].endswith('/s') and row['left']:
                    partial.append(row)
            return row if row and row['state'] in ('saved', 'failed', 'cancelled', 'exists') else None
        row = WaitFor('the job to end', saved, 90, 0.05)
        Check(row['state'] == 'saved', 'the job ended %s: %s' % (row['state'], row['reason']))
        Check(partial, 'no moment showed a part of the bar with its speed and time left')
        Check(re.fullmatch(r'\d+(\.\d)? (B|KiB|MiB)/s', partial[-1]['rate']),
              'the speed reads %r' % partial[-1]['rate'])
        Check(re.fullmatch(r'(\d+:)?\d+:\d\d left', partial[-1]['left']),
              'the time left reads %r' % partial[-1]['left'])
        Check(row['value'] is not None and row['value'] == row['max'] and row['percent'] == '100%',
              'the bar is not full: %r of %r, %r' % (row['value'], row['max'], row['percent']))
        Check(row['stateText'] == 'Saved', 'the state reads %r' % row['stateText'])

        record = Record(self.base, job)
        Check(row['kind'] == 'Video' and record['kind'] == 'video', 'the kind reads %r' % row['kind'])
        Check(row['desc'] == record['desc'] and record['desc'], 'the description reads %r' % row['desc'])
        Check(row['author'] == '@' + record['author'] and record['author'], 'the author reads %r' % row['author'])

        # The cover saved with the item is the thumbnail, decoded.
        Check(record.get('cover'), 'the record names no cover')
        Check(row['cover'] and row['cover']['src'] == record['cover'], 'the thumbnail is %r' % row['cover'])
        WaitFor('the thumbnail to load', lambda: (Row(driver, job)['cover'] or {}).get('width', 0) > 0, 20)

        # The video's links: play opens it, download saves it by name, both serve the saved bytes.
        name = self.scene['saved_id'] + '.mp4'
        videos = [f for f in row['files'] if f['download'] and f['download'].endswith('/' + name)]
        Check(len(videos) == 1, 'no single link to %s among %r' % (name, row['files']))
        video = videos[0]
        Check(video['play'] == video['download'] and video['play'].startswith('/files/'),
              'play and download lead to %r and %r' % (video['play'], video['download']))
        Check(video['playTarget'] == '_blank', 'play leaves the page')
        Check(video['downloadName'] == name, 'the download is named %r' % video['downloadName'])
        Check(all(name in label for label in video['labels']), 'the links are not named by the file: %r' %
              video['labels'])
        status, served = Fetch(self.base.rstrip('/') + video['download'])
        Check(status == 200, 'the file link answered %d' % status)
        with open(os.path.join(self.videos, name), 'rb') as saved_file:
            on_disk = saved_file.read()
        Check(len(served) == self.scene['saved_bytes'] and Sha256(served) == self.scene['saved_sha256'],
              'the link serves %d bytes that are not the service\'s video' % len(served))
        Check(served == on_disk, 'the link serves other bytes than the file in -o')

    # A text without an address: the server's words stand under the box, and no row comes.
    def ShowsABadRequestInWords(self):
        driver = self.driver
        text = '复制打开抖音，看看【小雨的作品】'
        status, body = Fetch(self.base + 'api/jobs', 'POST', json.dumps({'link': text}).encode())
        Check(status == 400, 'the server answered %d to a text without an address' % status)
        error = json.loads(body)['error']
        before = JobIds(driver)
        self.Box().click()
        Type(driver, text)
        driver.find_element(By.ID, 'submit').click()
        shown = WaitFor('the error under the box', lambda: driver.find_element(By.ID, 'link-error').is_displayed()
                        and driver.find_element(By.ID, 'link-error').text, 20)
        Check(shown == error, 'the page says %r where the server said %r' % (shown, error))
        Check(self.Box().get_attribute('aria-invalid') == 'true', 'the box is not marked invalid')
        Check(JobIds(driver) == before, 'a row came from a refused text')
        Check(self.Box().get_attribute('value') == text, 'the refused text was taken out of the box')
        self.Box().clear()

    # The keyboard alone: Tab reaches the box and then the button, Enter submits; the removed item fails in
    # words.
    def KeyboardSubmitsAndAFailureShowsItsReason(self):
        driver = self.driver
        driver.get(self.base)
        WaitFor('the saved row after a reload', lambda: self.saved_job in JobIds(driver), 20)
        driver.execute_script('document.activeElement && document.activeElement.blur()')
        TabTo(driver, 'link')
        Type(driver, self.scene['removed_text'])
        ActionChains(driver).send_keys(Keys.TAB).perform()
        Check(Focused(driver) == 'submit', 'Tab from the box went to %r, not the button' % Focused(driver))
        outline = driver.execute_script(
            'const s = getComputedStyle(document.activeElement); return [s.outlineStyle, s.outlineWidth];')
        Check(outline[0] != 'none' and float(outline[1].rstrip('px') or 0) >= 2,
              'the focused button shows no outline: %r' % outline)
        before = JobIds(driver)
        ActionChains(driver).send_keys(Keys.ENTER).perform()
        job = NewRows(driver, before, 1)[0]
        row = WaitFor('the removed item to fail', lambda: (lambda r: r if r and r['state'] not in
                                                           ('queued', 'running') else None)(Row(driver, job)), 60)
        Check(row['state'] == 'failed', 'the removed item ended %s' % row['state'])
        record = Record(self.base, job)
        Check(row['stateText'] == 'Failed', 'the state reads %r' % row['stateText'])
        Check(self.scene['removed_reason'] in row['reason'], 'the reason reads %r' % row['reason'])
        Check(row['reason'] == '%s: %s' % (record['step'], record['reason']),
              'the reason %r is not the record\'s step and reason' % row['reason'])
        Check(row['files'] == [] and row['icon'] and row['cover'] is None,
              'a failed job shows files or a cover: %r' % row)
        self.removed_job = job

    # Two share texts at once, sent with Ctrl+Enter: a row each; the one still running is cancelled.
    def SeveralAtOnceAndCancel(self):
        driver = self.driver
        # The item saved before comes first: jobs run one at a time, and the slow one must not hold it up.
        before = JobIds(driver)
        self.Box().click()
        Type(driver, self.scene['saved_text'])
        ActionChains(driver).key_down(Keys.SHIFT).send_keys(Keys.ENTER).key_up(Keys.SHIFT).perform()
        Type(driver, self.scene['slow_text'])
        Check(JobIds(driver) == before, 'a row came before the text was sent')
        ActionChains(driver).key_down(Keys.CONTROL).send_keys(Keys.ENTER).key_up(Keys.CONTROL).perform()
        jobs = NewRows(driver, before, 2)
        Check(len(jobs) == 2, 'two share texts made %d rows' % len(jobs))
        ids = {Record(self.base, job)['link']: job for job in jobs}
        Check(len(ids) == 2, 'the two rows are the same link')
        records = [Record(self.base, job) for job in jobs]
        slow = [r['job'] for r in records if r['link'] in self.scene['slow_text']]
        again = [r['job'] for r in records if r['link'] in self.scene['saved_text']]
        Check(len(slow) == 1 and len(again) == 1, 'the rows are not one per text: %r' % records)
        slow, again = slow[0], again[0]
        # Newest first: the rows of this text stand above the earlier ones.
        order = JobIds(driver)
        Check(order.index(slow) < order.index(self.removed_job) and
              order.index(again) < order.index(self.removed_job), 'the new rows are not on top: %r' % order)

        # The same item again, into the same folder: it is already there.
        row = WaitFor('the item given again to end', lambda: (lambda r: r if r and r['state'] not in
                                                               ('queued', 'running') else None)(Row(driver, again)), 60)
        Check(row['state'] == 'exists', 'the item given again ended %s' % row['state'])

        row = WaitFor('the slow item to run', lambda: (lambda r: r if r and r['state'] == 'running' and
                                                       r['percent'] not in ('', '0%') else None)(Row(driver, slow)), 60)
        Screenshot(driver, self.args.shots, 'en-1280-running.png')
        Check(row['button']['tag'] == 'BUTTON' and 'cancel' in row['button']['cls'].split(),
              'a running job offers %r' % row['button'])
        Check(row['button']['label'] == 'Cancel ' + row['desc'], 'the cancel button is named %r' %
              row['button']['label'])
        driver.find_element(By.CSS_SELECTOR, 'li.job[data-job="%s"] button.cancel' % slow).click()
        row = WaitFor('the cancel', lambda: (lambda r: r if r and r['state'] == 'cancelled' else None)(
            Row(driver, slow)), 30)
        Check(row['stateText'] == 'Cancelled', 'the state reads %r' % row['stateText'])
        Check(Record(self.base, slow)['state'] == 'cancelled', 'the server does not hold the job cancelled')
        Check('remove' in row['button']['cls'].split() and row['button']['label'] ==
              'Remove %s from the list' % row['desc'], 'a cancelled job offers %r' % row['button'])
        announced = WaitFor('the cancel told to a screen reader', lambda: driver.execute_script(
            "const s = document.getElementById('status'); return s.getAttribute('role') === 'status' && "
            "s.textContent;"), 10)
        Check(announced == 'Cancelled: ' + row['desc'], 'the live region says %r' % announced)
        self.slow_job = slow

    # Removing a finished job by keyboard: the row goes, the server forgets it, focus stays on the page.
    def RemoveByKeyboard(self):
        driver = self.driver
        button = driver.find_element(By.CSS_SELECTOR, 'li.job[data-job="%s"] button.remove' % self.slow_job)
        driver.execute_script('arguments[0].focus()', button)
        ActionChains(driver).send_keys(Keys.ENTER).perform()
        WaitFor('the row to go', lambda: self.slow_job not in JobIds(driver), 20)
        status, _ = Fetch(self.base + 'api/jobs/' + self.slow_job)
        Check(status == 404, 'the server still knows the removed job (%d)' % status)
        kept = driver.execute_script(
            "const e = document.activeElement; return !!e && (e.id === 'link' || "
            "(e.tagName === 'BUTTON' && !!e.closest('li.job')));")
        Check(kept, 'focus went to %r after the remove, not to the next row or the box' % Focused(driver))
        # It stays gone after a reload.
        driver.get(self.base)
        WaitFor('the list after a reload', lambda: self.saved_job in JobIds(driver), 20)
        Check(self.slow_job not in JobIds(driver), 'the removed job came back after a reload')

    def FitsBothWidths(self, language):
        driver = self.driver
        for width in (1280, 360):
            SetWidth(driver, width)
            WaitFor('the layout at %d px' % width,
                    lambda: driver.execute_script('return window.innerWidth') == width, 10)
            overflow = driver.execute_script('''
                const width = document.documentElement.clientWidth;
                const out = [];
                for (const e of document.querySelectorAll('button, a, textarea, input, progress, .desc, .reason')) {
                    const r = e.getBoundingClientRect();
                    if (r.width > 0 && (r.left < 0 || r.right > width + 0.5))
                        out.push((e.id || e.className || e.tagName) + ' ' + r.left + '..' + r.right);
                }
                return {scroll: document.documentElement.scrollWidth, width: width, out: out};''')
            Check(overflow['scroll'] <= overflow['width'] and not overflow['out'],
                  'at %d px the page scrolls sideways: %r' % (width, overflow))
            Screenshot(driver, self.args.shots, '%s-%d.png' % (language, width))
        SetWidth(driver, 1280)

    def SpeaksChinese(self):
        self.Open('zh-CN')
        driver = self.driver
        Check(driver.execute_script('return document.documentElement.lang') == 'zh-CN', 'html lang is not zh-CN')
        Check(driver.find_element(By.ID, 'submit').text == '解析下载', 'the button reads %r' %
              driver.find_element(By.ID, 'submit').text)
        Check(driver.find_element(By.CSS_SELECTOR, 'label[for="link"]').text == '分享文本或链接',
              'the box is labelled %r' % driver.find_element(By.CSS_SELECTOR, 'label[for="link"]').text)
        row = WaitFor('the saved row', lambda: Row(driver, self.saved_job), 20)
        Check(row['stateText'] == '已保存' and row['kind'] == '视频', 'the saved row reads %r, %r' %
              (row['stateText'], row['kind']))
        failed = Row(driver, self.removed_job)
        Check(failed['stateText'] == '失败' and self.scene['removed_reason'] in failed['reason'],
              'the failed row reads %r, %r' % (failed['stateText'], failed['reason']))
        labels = [f['labels'] for f in row['files']]
        Check(any(label.startswith('播放 ') for group in labels for label in group), 'no 播放 link: %r' % labels)

    # What the browser itself saw: nothing refused by the page's policy, no script error, no request to any
    # other host.
    def StayedOnTheMachine(self):
        self.CollectLogs()
        problems = [message for message in self.console
                    if 'Content Security Policy' in message or 'Uncaught' in message]
        Check(not problems, 'the browser reported: %r' % problems)
        origin = self.base.rstrip('/')
        Check(any(url.startswith(origin + '/api/events') for url in self.requests),
              'the request log holds no event stream: %r' % self.requests[:20])
        # The browser's own pages (chrome://) are inside it; any address with a host must be the server's.
        elsewhere = [url for url in self.requests if re.match(r'(https?|wss?|ftp)://', url) and
                     not url.startswith(origin + '/')]
        Check(not elsewhere, 'the page asked other hosts: %r' % elsewhere)

    def StopsOnSigterm(self):
        status = self.server.Stop()
        Check(status == 0, 'mirelo-server ended with %r after SIGTERM:\n%s' % (status, self.server.err.Text()))

    # The server comes back on the same port, now with a token, while the page stays open: the page finds it
    # again by itself, asks for the token, refuses a wrong one, and after the right one shows the records that
    # survived the restart and follows the event stream again. The open page is the Chinese one, unless an
    # earlier step stopped the run before it.
    def ReconnectsAndSignsIn(self):
        driver = self.driver
        chinese = self.language == 'zh-CN'
        words = {'label': '访问令牌' if chinese else 'Access token',
                 'wrong': '令牌不正确。' if chinese else 'This token is not the server’s.',
                 'exists': '已存在' if chinese else 'Already saved',
                 'full': '队列已满' if chinese else 'The queue is full.'}
        Check(driver, 'no page is open')
        port = self.server.port
        driver.execute_script('window.stillTheSamePage = true;')
        token_file = os.path.join(self.temp, 'token')
        made = subprocess.run([self.args.server, '--new-token', token_file], capture_output=True, text=True,
                              timeout=30, env=ServerEnvironment(os.path.join(self.temp, 'home')))
        Check(made.returncode == 0, '--new-token ended %d: %s' % (made.returncode, made.stderr))
        with open(token_file, encoding='utf-8') as file:
            token = file.read().strip()
        Check(token, 'the token file is empty')
        self.server = self.StartServer(['--token-file', token_file, '--max-queue', '1'], '127.0.0.1:%d' % port)
        Check(self.server.port == port, 'the server came back on port %d, not %d' % (self.server.port, port))
        Check(Fetch(self.base + 'api/jobs')[0] == 401, 'the server answers the list without the token')

        field = WaitFor('the token field', lambda: driver.find_element(By.ID, 'token').is_displayed() and
                        driver.find_element(By.ID, 'token'), 60)
        Check(driver.execute_script('return window.stillTheSamePage === true'), 'the page was loaded anew')
        Check(Focused(driver) == 'token', 'the token field has no focus but %r' % Focused(driver))
        Check(driver.find_element(By.CSS_SELECTOR, 'label[for="token"]').text == words['label'],
              'the token field is labelled %r' % driver.find_element(By.CSS_SELECTOR, 'label[for="token"]').text)
        field.send_keys('0' * len(token) + Keys.ENTER)
        shown = WaitFor('the wrong token refused', lambda: driver.find_element(By.ID, 'token-error').is_displayed()
                        and driver.find_element(By.ID, 'token-error').text, 20)
        Check(shown == words['wrong'], 'a wrong token reads %r' % shown)
        Check(driver.find_element(By.ID, 'token-form').is_displayed(), 'the token form went after a wrong token')
        field.clear()
        field.send_keys(token + Keys.ENTER)
        WaitFor('the token form to go', lambda: not driver.find_element(By.ID, 'token-form').is_displayed(), 20)
        WaitFor('the saved job listed after the sign-in', lambda: self.saved_job in JobIds(driver), 20)
        Check(self.slow_job is None or self.slow_job not in JobIds(driver), 'the removed job is back')

        # Two links where the queue holds one: the page says the queue is full, and keeps the text.
        before = JobIds(driver)
        self.Box().click()
        Paste(driver, self.scene['saved_text'] + '\n' + self.scene['slow_text'])
        driver.find_element(By.ID, 'submit').click()
        shown = WaitFor('the full queue told', lambda: driver.find_element(By.ID, 'link-error').is_displayed() and
                        driver.find_element(By.ID, 'link-error').text, 20)
        Check(shown.startswith(words['full']), 'a full queue reads %r' % shown)
        Check(JobIds(driver) == before, 'a row came from a text the full queue refused')
        self.Box().clear()

        # The cookie carries the event stream too: a job sent now fills its row.
        self.Box().click()
        Paste(driver, self.scene['saved_text'])
        driver.find_element(By.ID, 'submit').click()
        job = NewRows(driver, before, 1)[0]
        row = WaitFor('the job sent after the sign-in to end', lambda: (lambda r: r if r and r['state'] not in
                                                                       ('queued', 'running') else None)(
            Row(driver, job)), 60)
        Check(row['state'] == 'exists' and row['stateText'] == words['exists'],
              'the job sent after the sign-in ended %s (%r)' % (row['state'], row['stateText']))
        # Links cannot send a header: the cookie alone lets the page have the file.
        name = self.scene['saved_id'] + '.mp4'
        saved = Row(driver, self.saved_job)
        links = [f['download'] for f in saved['files'] if f['download'] and f['download'].endswith('/' + name)]
        Check(len(links) == 1, 'no single link to %s after the sign-in: %r' % (name, saved['files']))
        Check(Fetch(self.base.rstrip('/') + links[0])[0] == 401, 'the file is served without the token')
        digest = driver.execute_async_script(PageFetchScript, links[0])
        Check(digest == self.scene['saved_sha256'], 'the page got %r for the file' % digest)

    def Run(self):
        self.scene = Scene(self.args.scene)
        try:
            if not self.Step('the server starts', lambda: setattr(self, 'server', self.StartServer())):
                return
            if self.Step('the page opens', lambda: self.Open('en-US')) and \
                    self.Step('a pasted share text is saved', self.SavesAPastedShareText):
                self.Step('a bad request shows in words', self.ShowsABadRequestInWords)
                if self.Step('the keyboard submits; a failure shows its reason',
                             self.KeyboardSubmitsAndAFailureShowsItsReason):
                    if self.Step('several at once; cancel', self.SeveralAtOnceAndCancel):
                        self.Step('fits 360 px and 1280 px (en)', lambda: self.FitsBothWidths('en'))
                        self.Step('remove by keyboard', self.RemoveByKeyboard)
                    self.Step('a Chinese browser', self.SpeaksChinese)
                    self.Step('fits 360 px and 1280 px (zh)', lambda: self.FitsBothWidths('zh'))
            if self.driver:
                self.Step('no request off the machine', self.StayedOnTheMachine)
            stopped = self.Step('SIGTERM ends the server with 0', self.StopsOnSigterm)
            if stopped and self.saved_job and self.driver:
                self.Step('back on the same port with a token: the open page signs in', self.ReconnectsAndSignsIn)
                if self.server.process.poll() is None:
                    self.Step('SIGTERM ends the token server with 0', self.StopsOnSigterm)
        finally:
            self.CloseBrowser()
            if self.server:
                self.server.Kill()
            self.scene.Stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--server', required=True, help='the mirelo-server binary')
    parser.add_argument('--scene', required=True, help='the web_scene helper')
    parser.add_argument('--shots', required=True, help='where the screenshots go')
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix='mirelo-web-') as temp:
        test = PageTest(args, temp)
        test.Run()
    if test.failures:
        print('\n%d step(s) failed:' % len(test.failures))
        for failure in test.failures:
            print(' - ' + failure)
        return 1
    print('\nall steps passed; screenshots in ' + args.shots)
    return 0


if __name__ == '__main__':
    sys.exit(main())
