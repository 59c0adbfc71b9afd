// Drives the show box's part of the page in headless Chromium, at a phone's width: makes a
// playlist of the folder's shows, schedules it, sees it play with "next up", steps with
// 下一个 / 上一个. The server is running on a loopback address (no token) with shows a.pxg,
// b.pxg, c.pxg. Exits non-zero at the first failed check.
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';

const url = process.env.NEONPLAY_URL;
const shots = process.env.NEONPLAY_SHOTS || '/tmp';
const chromium = process.env.NEONPLAY_CHROMIUM || '/usr/bin/chromium';
const args = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-extensions',
              '--proxy-server=direct://', '--proxy-bypass-list=*'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');

const browser = await puppeteer.launch({ executablePath: chromium, args, timeout: 30000 });
const step = (text) => console.log('box check: ' + text);
const status = async () => (await fetch(url + 'api/status')).json();
try {
  const page = await browser.newPage();
  page.setDefaultTimeout(15000);
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.setViewport({ width: 375, height: 740, deviceScaleFactor: 2, isMobile: true });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.querySelectorAll('#shows li').length === 3);

  step('nothing plays yet, and the buttons to step wait for a playlist');
  assert.equal(await page.$eval('#boxNow', (e) => e.textContent), '没有播放列表在播放');
  assert.equal(await page.$eval('#nextEntry', (e) => e.disabled), true);

  step('make a playlist: c twice, then a, in order');
  await page.click('#maker summary');
  await page.type('#listName', 'evening');
  await page.select('#listMode', 'order');
  await page.click('#addEntry');
  await page.click('#addEntry');
  const rows = await page.$$('#listEntries li');
  assert.equal(rows.length, 2);
  await (await rows[0].$('select')).select('c.pxg');
  const times = await rows[0].$('input');
  await times.click({ clickCount: 3 });
  await times.type('2');
  await (await rows[1].$('select')).select('a.pxg');
  await page.click('#saveList');
  await page.waitForFunction(() => document.querySelector('#boxMessage').textContent === '已保存');
  await page.waitForFunction(() => [...document.querySelectorAll('#playlists .name')]
                                       .some((e) => e.textContent === 'evening'));
  const saved = await (await fetch(url + 'api/playlists')).json();
  assert.deepEqual(saved.playlists.find((p) => p.name === 'evening'),
                   { name: 'evening', mode: 'order',
                     entries: [{ show: 'c.pxg', repeat: 2 }, { show: 'a.pxg' }] });

  step('schedule it from a minute ago for an hour, every day: it plays, by the schedule');
  const pad = (n) => String(n).padStart(2, '0');
  const at = (d) => pad(d.getHours()) + ':' + pad(d.getMinutes()) + ':' + pad(d.getSeconds());
  const now = new Date();
  await page.click('#scheduler summary');
  await page.click('#addWindow');
  const window = await page.$('#scheduleEntries li');
  await (await window.$('select.what')).select('playlist:evening');
  // Time inputs take what is typed field by field; the value is set as the page reads it.
  await window.$eval('.start', (e, v) => { e.value = v; }, at(new Date(now - 60000)));
  await window.$eval('.end', (e, v) => { e.value = v; }, at(new Date(+now + 3600000)));
  await page.click('#saveSchedule');
  await page.waitForFunction(() => document.querySelector('#boxMessage').textContent === '已保存');
  await page.waitForFunction(() => document.querySelectorAll('#planned li').length >= 7);
  const planned = await page.$eval('#planned li', (e) => e.textContent);
  assert.match(planned, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d[+-]\d\d:\d\d – .*：evening$/);

  step('the page shows the entry playing and what comes next');
  await page.waitForFunction(() => document.querySelector('#boxNow').textContent ===
                                       '播放列表“evening”第1项 · 按时间表');
  await page.waitForFunction(() => document.querySelector('#boxNext').textContent ===
                                       '下一个：c.pxg');
  assert.equal((await status()).scheduled, true);
  await page.screenshot({ path: shots + '/box-375.png', fullPage: true });

  step('下一个 goes to a, with nothing after it; 上一个 comes back to c');
  await page.click('#nextEntry');
  await page.waitForFunction(() => document.querySelector('#boxNow').textContent ===
                                       '播放列表“evening”第2项 · 按时间表');
  await page.waitForFunction(() => document.querySelector('#showName').textContent === 'a.pxg');
  await page.waitForFunction(() => document.querySelector('#boxNext').textContent ===
                                       '下一个：无');
  await page.click('#previousEntry');
  await page.waitForFunction(() => document.querySelector('#showName').textContent === 'c.pxg');

  step('a playlist without a name is refused and said so');
  await page.$eval('#listName', (e) => { e.value = ''; });
  await page.click('#saveList');
  await page.waitForFunction(() => document.querySelector('#boxMessage').textContent
                                       .startsWith('错误：'));

  step('nothing is wider than the phone');
  const wide = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(wide <= 375, 'the page is ' + wide + ' px wide');
  assert.deepEqual(problems, []);
  console.log('box check: all passed');
} finally {
  await browser.close();
}
