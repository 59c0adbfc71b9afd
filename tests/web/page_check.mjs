// Drives the show server's page in headless Chromium. The server is already running with a
// shows folder of fixture grids (cell colour: red = frame number, blue = 0x40 + (row·7 + col)
// mod 64) and the token given in the environment. Exits non-zero at the first failed check.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import puppeteer from 'puppeteer-core';

const TEXT_NO_MUSIC = '没有音乐（动画旁没有同名的音乐文件，或serve --audio-device none）';

const url = process.env.NEONPLAY_URL;
const token = process.env.NEONPLAY_TOKEN;
const shots = process.env.NEONPLAY_SHOTS || '/tmp';
const chromium = process.env.NEONPLAY_CHROMIUM || '/usr/bin/chromium';

const args = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-extensions',
              '--proxy-server=direct://', '--proxy-bypass-list=*'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');

const browser = await puppeteer.launch({ executablePath: chromium, args, timeout: 30000 });
const step = (text) => console.log('page check: ' + text);
try {
  const page = await browser.newPage();
  page.setDefaultTimeout(10000);
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.setViewport({ width: 1100, height: 760 });

  const loginWhy = () => page.$eval('#loginWhy', (e) => e.textContent);
  step('the address with the token: an HttpOnly cookie, a clean address bar, and a reload works');
  {
    const context = await browser.createBrowserContext();
    const phone = await context.newPage();
    phone.setDefaultTimeout(10000);
    phone.on('pageerror', (e) => problems.push(String(e)));
    await phone.goto(url + '?token=' + encodeURIComponent(token) + '#top', { waitUntil: 'load' });
    await phone.waitForFunction(() => document.querySelectorAll('#shows li').length > 0);
    assert.equal(await phone.evaluate(() => location.search + location.hash), '#top');
    const [cookie] = (await phone.cookies()).filter((c) => c.name === 'neonplay_token');
    assert.ok(cookie, 'the server set the token cookie');
    assert.equal(cookie.httpOnly, true);
    assert.equal(cookie.sameSite, 'Strict');
    assert.equal(await phone.evaluate(() => document.cookie.includes('neonplay_token')), false);
    assert.equal(await phone.$eval('#login', (e) => e.hidden), true);
    await phone.reload({ waitUntil: 'load' });
    await phone.waitForFunction(() => document.querySelectorAll('#shows li').length > 0);
    assert.equal(await phone.$eval('#login', (e) => e.hidden), true);
    await context.close();
  }

  step('a wrong token in the address says it is wrong, and sets no cookie');
  await page.goto(url + '?token=not-' + encodeURIComponent(token), { waitUntil: 'load' });
  await page.waitForSelector('#login:not([hidden])');
  await page.waitForFunction(() => document.getElementById('loginWhy').textContent !== '');
  assert.match(await loginWhy(), /^访问令牌不对/);
  assert.equal(await page.evaluate(() => location.search), '');
  assert.deepEqual((await page.cookies()).map((c) => c.name), []);

  step('no token at all asks for one; a mistyped one is wrong; the right one is kept');
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForSelector('#login:not([hidden])');
  await page.waitForFunction(() => document.getElementById('loginWhy').textContent !== '');
  assert.equal(await loginWhy(), '需要访问令牌');
  await page.type('#token', 'x' + token);
  await Promise.all([page.waitForNavigation(), page.click('#login button[type=submit]')]);
  await page.waitForFunction(() => document.getElementById('loginWhy').textContent !== '');
  assert.match(await loginWhy(), /^访问令牌不对/);
  await page.type('#token', token);
  await Promise.all([page.waitForNavigation(), page.click('#login button[type=submit]')]);
  assert.equal(await page.evaluate(() => location.search), '');

  step('greyed controls say why: no show open, no outputs file');
  await page.waitForFunction(() => !document.getElementById('controlsWhy').hidden);
  const why = (id, hint) => page.evaluate((id, hint) => {
    const control = document.getElementById(id);
    return { disabled: control.disabled, title: (control.closest('label') || control).title,
             hint: document.getElementById(hint).hidden ? null : document.getElementById(hint).textContent };
  }, id, hint);
  assert.deepEqual(await why('outputsEnabled', 'outputsWhy'),
                   { disabled: true, title: '没有灯光输出文件（serve --outputs）',
                     hint: '没有灯光输出文件（serve --outputs）' });
  for (const id of ['play', 'first', 'position'])
    assert.deepEqual(await why(id, 'controlsWhy'),
                     { disabled: true, title: '请先打开一个动画', hint: '请先打开一个动画' }, id);

  step('the shows are listed');
  await page.waitForFunction(() => document.querySelectorAll('#shows li').length === 3);
  const names = await page.$$eval('#shows .name', (els) => els.map((e) => e.textContent));
  assert.deepEqual(names, ['a.pxg', 'b.pxg', 'neon.pxa']);
  const about = await page.$eval('#shows li .about', (e) => e.textContent);
  assert.match(about, /网格 · 40 帧 · 3×4/);

  step('opening plays: the frame number moves');
  await page.click('#loop');
  await page.waitForFunction(() => document.getElementById('loop').checked);
  await page.click('#shows button[data-name="a.pxg"]');
  await page.waitForFunction(() => document.getElementById('showName').textContent === 'a.pxg');
  const frameText = () => page.$eval('#frame', (e) => e.textContent);
  const first = await frameText();
  await page.waitForFunction((t) => document.getElementById('frame').textContent !== t, {}, first);
  assert.equal(await page.$eval('#state', (e) => e.textContent), '播放中');
  assert.deepEqual(await why('first', 'controlsWhy'), { disabled: false, title: '开始', hint: null });

  step('the music beside the show is named; the mute switch and the offset reach the server');
  await page.waitForFunction(() => document.getElementById('music').textContent === '音乐：a.wav');
  const audioStatus = () => page.evaluate(async () => (await fetch('/api/status')).json());
  await page.click('#audioMuted');
  await page.waitForFunction(() => document.getElementById('audioMuted').checked);
  assert.equal((await audioStatus()).audioMuted, true);
  await page.$eval('#audioOffset', (e) => { e.value = '300'; e.dispatchEvent(new Event('change')); });
  await page.waitForFunction(async () => (await (await fetch('/api/status')).json()).audioOffset === 300);
  await page.click('#audioMuted');
  await page.waitForFunction(() => !document.getElementById('audioMuted').checked);
  assert.equal((await audioStatus()).audioMuted, false);

  step('Stop stops, Play plays again');
  await page.click('#stop');
  await page.waitForFunction(() => document.getElementById('state').textContent === '已停止');
  const stopped = await frameText();
  await new Promise((r) => setTimeout(r, 700));
  assert.equal(await frameText(), stopped);
  await page.click('#play');
  await page.waitForFunction((t) => document.getElementById('frame').textContent !== t, {}, stopped);

  step('the canvas shows the cells of the shown frame');
  await page.click('#stop');
  await page.waitForFunction(() => document.getElementById('state').textContent === '已停止');
  await page.waitForFunction(() => {
    const c = document.getElementById('preview');
    return c.dataset.frame && ' ' + Number(c.dataset.frame) + ' 帧' === document.getElementById('frame').textContent;
  });
  const cells = await page.evaluate(() => {
    const canvas = document.getElementById('preview');
    const context = canvas.getContext('2d');
    const rows = 3, cols = 4;
    const out = [];
    for (let r = 0; r < rows; ++r)
      for (let c = 0; c < cols; ++c) {
        const x = Math.floor((c + 0.5) * canvas.width / cols);
        const y = Math.floor((r + 0.5) * canvas.height / rows);
        out.push([r, c, Array.from(context.getImageData(x, y, 1, 1).data)]);
      }
    return { frame: Number(canvas.dataset.frame), out, width: canvas.width, height: canvas.height };
  });
  assert.ok(cells.width / 4 === cells.height / 3, 'cells are square');
  for (const [r, c, [red, green, blue, alpha]] of cells.out) {
    assert.deepEqual([red, green, blue, alpha],
                     [(cells.frame - 1) & 0xff, (cells.frame - 1) >> 8, 0x40 + ((r * 7 + c) & 0x3f), 255],
                     `cell ${r},${c} of frame ${cells.frame}`);
  }

  step('the slider seeks; Last and First jump');
  await page.click('#last');
  await page.waitForFunction(() => document.getElementById('frame').textContent === ' 40 帧');
  await page.click('#first');
  await page.waitForFunction(() => document.getElementById('frame').textContent === ' 1 帧');
  await page.$eval('#position', (e) => { e.value = '25'; e.dispatchEvent(new Event('input')); });
  await page.waitForFunction(() => document.getElementById('preview').dataset.frame === '25');
  await page.screenshot({ path: shots + '/page-desktop.png' });

  step('on a phone: one column, touch sizes, no sideways scroll');
  await page.setViewport({ width: 375, height: 740, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction(() => document.querySelectorAll('#shows li').length === 3);
  await page.waitForFunction(() => document.getElementById('preview').dataset.frame === '25');
  const phone = await page.evaluate(() => ({
    scroll: document.documentElement.scrollWidth,
    width: document.documentElement.clientWidth,
    columns: getComputedStyle(document.getElementById('panels')).gridTemplateColumns.split(' ').length,
    smallest: Math.min(...Array.from(document.querySelectorAll('button, select, .toggle, input[type=number], input[type=range]'))
      .filter((b) => b.offsetParent !== null).map((b) => b.getBoundingClientRect().height)),
  }));
  assert.ok(phone.scroll <= phone.width, `page is ${phone.scroll} px wide on a ${phone.width} px screen`);
  assert.equal(phone.columns, 1);
  assert.ok(phone.smallest >= 44, `a button is only ${phone.smallest} px high`);
  await page.screenshot({ path: shots + '/page-phone.png', fullPage: true });

  step('a scene plays as its drawing, and one without music says why it has none');
  await page.click('#shows button[data-name="neon.pxa"]');
  await page.waitForFunction(() => document.getElementById('showName').textContent === 'neon.pxa');
  await page.waitForFunction(() => document.getElementById('preview').dataset.kind === 'picture');
  const playing = await page.$eval('#preview', (c) => c.dataset.frame);
  await page.waitForFunction((f) => document.getElementById('preview').dataset.frame !== f, {}, playing);
  assert.deepEqual(await why('audioMuted', 'musicWhy'),
                   { disabled: true, title: TEXT_NO_MUSIC, hint: TEXT_NO_MUSIC });
  await page.screenshot({ path: shots + '/page-phone-scene.png', fullPage: true });

  step("the scene's preview is the frame render draws");
  await page.click('#stop');
  await page.$eval('#position', (e) => { e.value = '40'; e.dispatchEvent(new Event('input')); });
  await page.waitForFunction(() => document.getElementById('preview').dataset.frame === '40');
  const reference = 'data:image/png;base64,' + readFileSync(process.env.NEONPLAY_SCENE_FRAME).toString('base64');
  const compared = await page.evaluate(async (reference) => {
    const canvas = document.getElementById('preview');
    const image = new Image();
    image.src = reference;
    await image.decode();
    const drawn = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
    drawn.drawImage(image, 0, 0, canvas.width, canvas.height);
    const a = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const b = drawn.getImageData(0, 0, canvas.width, canvas.height).data;
    let sum = 0;
    for (let i = 0; i < a.length; i += 4)
      sum += Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]);
    return { width: canvas.width, height: canvas.height, natural: [image.naturalWidth, image.naturalHeight],
             mean: sum / (3 * a.length / 4), kind: canvas.dataset.kind };
  }, reference);
  assert.equal(compared.kind, 'picture');
  // A phone of 375 px at 2 device pixels asks more than the 640 px of the drawing: it comes whole.
  assert.deepEqual([compared.width, compared.height], compared.natural);
  assert.ok(compared.mean < 7, `the preview is ${compared.mean} off render's frame`);

  assert.deepEqual(problems, []);
  step('all passed');
} finally {
  await browser.close();
}
