'use strict';
// The show server's page: the list of shows, the controls and the live preview.
const $ = (id) => document.getElementById(id);
let status = null;
let dragging = false;
// The page's words, from the message catalogue; the server fills them in.
const TEXT = /*catalogue*/ {};
// A text with %1 … %9 replaced by the details, in one pass.
const format = (text, ...details) =>
  text.replace(/%([1-9])/g, (m, n) => (n <= details.length ? String(details[n - 1]) : m));

function say(text) { $('message').textContent = text || ''; }

async function api(path, body) {
  const init = body === undefined ? {} : {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  };
  const response = await fetch(path, init);
  const data = await response.json().catch(() => ({}));
  if (response.status === 401) {
    // A token was given (the address's, typed, or a stale cookie) but it is not the server's.
    const wrong = tokenGiven ||
        /invalid_token/.test(response.headers.get('WWW-Authenticate') || '');
    askToken(wrong ? TEXT.PageWrongToken : TEXT.PageNeedsToken);
    throw new Error(wrong ? TEXT.PageWrongToken : TEXT.PageNeedsToken);
  }
  // The reply's Chinese sentence; its English only from a server that has none.
  if (!response.ok) throw new Error(data.message || data.error || response.statusText);
  return data;
}

// Runs a command and shows the state it answers with, or its error.
async function command(path, body = {}) {
  try {
    show(await api(path, body));
    say('');
  } catch (e) {
    say(format(TEXT.PageError, e.message));
  }
}

// The token of the printed address (?token=…): the server, when it is right, has answered the
// page with it as an HttpOnly cookie, which no script here can read. It leaves the address bar
// at once, so that history, bookmarks and a shown screen do not keep it.
const addressQuery = new URLSearchParams(location.search);
const tokenGiven = addressQuery.has('token');
if (tokenGiven) {
  addressQuery.delete('token');
  const rest = addressQuery.toString();
  history.replaceState(history.state, '', location.pathname + (rest ? '?' + rest : '') + location.hash);
}

function askToken(why) {
  $('loginWhy').textContent = why;
  if (!$('login').hidden) return;
  $('login').hidden = false;
  $('token').focus();
}

// A typed token takes the address's way: the server checks it and sets the cookie.
$('login').addEventListener('submit', (event) => {
  event.preventDefault();
  location.replace(location.pathname + '?token=' + encodeURIComponent($('token').value));
});

// A box of a MultiSync fleet: its role, its master and what it heard.
function showSync(sync) {
  $('sync').hidden = !sync;
  if (!sync) return;
  let text = sync.role === 'master'
    ? format(TEXT.PageSyncMaster, sync.master, sync.packets)
    : format(TEXT.PageSyncRemote, sync.master === null ? TEXT.PageSyncNoMaster : sync.master,
             sync.offsetFrames === null ? '–' : sync.offsetFrames.toFixed(1), sync.packets,
             sync.badPackets);
  if (sync.lost) text += ' · ' + TEXT.PageSyncLost;
  const problem = sync.role === 'master' ? sync.lastSendError : sync.lastBadPacket;
  if (problem) text += ' · ' + (sync.role === 'master' ? problem : format(TEXT.PageSyncLastBad, problem));
  $('sync').textContent = text;
}

// A greyed control says why, in its tool tip and in the hint beside it; `why` empty: usable.
function grey(ids, hint, why) {
  for (const id of ids) {
    const control = $(id);
    control.disabled = why !== '';
    const holder = control.closest('label') || control;
    if (holder.dataset.title === undefined) holder.dataset.title = holder.title;
    holder.title = why || holder.dataset.title;
  }
  $(hint).textContent = why;
  $(hint).hidden = why === '';
}

function show(s) {
  status = s;
  const open = s.show !== null;
  $('showName').textContent = open ? s.show : TEXT.PageNoShow;
  $('receiving').hidden = !(s.listen && s.listen.receiving);
  showSync(s.sync);
  $('state').textContent = s.playing ? TEXT.PagePlaying : TEXT.PageStopped;
  $('frame').textContent = format(TEXT.PageFrame, s.frame);
  const position = $('position');
  position.max = Math.max(1, s.frameCount);
  if (!dragging) position.value = s.frame;
  grey(['position', 'first', 'last', 'play', 'stop'], 'controlsWhy',
       open ? '' : TEXT.PageOpenShowFirst);
  if (open) {
    $('play').disabled = s.playing;
    $('stop').disabled = !s.playing;
  }
  $('loop').checked = s.loop;
  if (document.activeElement !== $('interval')) $('interval').value = s.interval;
  $('multiplier').value = String(s.multiplier);
  const music = s.audio === null ? TEXT.PageNoMusic : format(TEXT.PageMusic, s.audio);
  $('music').textContent = s.audioError ? music + ' · ' + s.audioError : music;
  $('audioMuted').checked = s.audioMuted;
  grey(['audioMuted'], 'musicWhy', s.audio === null && open ? TEXT.PageNoShowMusic : '');
  if (document.activeElement !== $('audioOffset')) $('audioOffset').value = s.audioOffset;
  $('outputsEnabled').checked = s.outputsEnabled;
  grey(['outputsEnabled'], 'outputsWhy', s.outputs.length === 0 ? TEXT.PageNoOutputsFile : '');
  const rows = s.outputs.map((o) => {
    const tr = document.createElement('tr');
    for (const text of [o.name, o.framesSent, o.lateFrames, o.sendErrors])
      tr.appendChild(document.createElement('td')).textContent = String(text);
    if (o.lastError) {
      const td = tr.appendChild(document.createElement('td'));
      td.className = 'error';
      td.textContent = o.lastError;
    }
    return tr;
  });
  $('outputs').tBodies[0].replaceChildren(...rows);
  showTest(s);
  for (const button of document.querySelectorAll('#shows button'))
    button.classList.toggle('current', button.dataset.name === s.show);
}

// The lamp test: which runs, and the outputs it may be limited to.
function showTest(s) {
  const select = $('testOutput');
  const names = s.outputs.map((o) => o.name);
  const listed = [...select.options].slice(1).map((o) => o.textContent);
  if (names.length > 0 && names.join('\n') !== listed.join('\n')) {
    const keep = select.value;
    select.replaceChildren(select.options[0], ...names.map((name, i) => {
      const option = document.createElement('option');
      option.value = String(i);
      option.textContent = name;
      return option;
    }));
    select.value = keep;
  }
  const t = s.test;
  $('testStop').disabled = !t;
  const pattern = t ? $('testPattern').querySelector(`option[value="${t.pattern}"]`) : null;
  const where = t && t.output !== null ? (names[t.output] || String(t.output)) : TEXT.LampTestAllOutputs;
  $('testState').textContent =
      t ? format(TEXT.LampTestRunning, (pattern ? pattern.textContent : t.pattern) + ' · ' +
                 t.level + '% · ' + where) : '';
}

function describe(entry) {
  if (entry.error) return format(TEXT.PageCannotRead, entry.error);
  const kind = entry.kind === 'scene'  ? TEXT.PageScene
             : entry.kind === 'fseq' ? TEXT.PageSequence
                                     : TEXT.PageGrid;
  const size = entry.fileSize >= 1048576 ? (entry.fileSize / 1048576).toFixed(1) + ' MB'
                                         : Math.ceil(entry.fileSize / 1024) + ' KB';
  return format(TEXT.PageShowLine, kind, entry.frames, entry.rows, entry.cols, size);
}

async function refreshShows() {
  try {
    const { shows } = await api('/api/shows');
    const items = shows.map((entry) => {
      const li = document.createElement('li');
      const button = li.appendChild(document.createElement('button'));
      button.dataset.name = entry.name;
      button.appendChild(document.createElement('span')).textContent = entry.name;
      button.lastChild.className = 'name';
      button.appendChild(document.createElement('span')).textContent = describe(entry);
      button.lastChild.className = 'about';
      button.addEventListener('click', () => command('/api/open', { name: entry.name }));
      return li;
    });
    $('shows').replaceChildren(...items);
    if (status) show(status);
  } catch (e) {
    say(format(TEXT.PageError, e.message));
  }
}

let polling = null;
async function poll() {
  clearTimeout(polling);
  try {
    show(await api('/api/status'));
  } catch (e) {
    if ($('login').hidden) say(format(TEXT.PageError, e.message));
    return;
  }
  polling = setTimeout(poll, 500);
}

// ---- live preview ----
const cells = document.createElement('canvas');
let socket = null;

// A scene comes as its drawing, compressed; decoding takes a while, so a picture decoded after
// a later message was drawn is dropped.
let messagesCame = 0, messageShown = 0;
async function drawPicture(frame, bytes) {
  const number = ++messagesCame;
  const bitmap = await createImageBitmap(new Blob([bytes]));
  if (number < messageShown) { bitmap.close(); return; }
  messageShown = number;
  const canvas = $('preview');
  if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
  }
  canvas.getContext('2d').drawImage(bitmap, 0, 0);
  bitmap.close();
  canvas.classList.add('picture');
  canvas.dataset.kind = 'picture';
  canvas.dataset.frame = String(frame);
}

function drawPreview(buffer) {
  const head = new DataView(buffer, 0, 12);
  const rows = head.getUint32(0, true), cols = head.getUint32(4, true);
  const frame = head.getUint32(8, true);
  if (rows === 0 && cols === 0 && buffer.byteLength > 12) {
    drawPicture(frame, new Uint8Array(buffer, 12)).catch(() => {});
    return;
  }
  if (rows === 0 || cols === 0) return;
  messageShown = ++messagesCame;
  const rgb = new Uint8Array(buffer, 12);
  if (cells.width !== cols || cells.height !== rows) { cells.width = cols; cells.height = rows; }
  const context = cells.getContext('2d');
  const image = context.createImageData(cols, rows);
  for (let i = 0, j = 0; i < rows * cols; ++i, j += 3) {
    image.data[4 * i] = rgb[j];
    image.data[4 * i + 1] = rgb[j + 1];
    image.data[4 * i + 2] = rgb[j + 2];
    image.data[4 * i + 3] = 255;
  }
  context.putImageData(image, 0, 0);
  // Whole pixels a cell, as large as the preview is shown, so that no line between cells is
  // lost to scaling the canvas down.
  const scale = Math.max(1, Math.min(Math.floor(previewWidth() / cols), Math.floor(720 / rows)));
  const canvas = $('preview');
  if (canvas.width !== cols * scale || canvas.height !== rows * scale) {
    canvas.width = cols * scale;
    canvas.height = rows * scale;
  }
  const view = canvas.getContext('2d');
  view.imageSmoothingEnabled = false;
  view.drawImage(cells, 0, 0, canvas.width, canvas.height);
  // A dark line between cells, as the player draws them, where cells are large enough.
  if (scale >= 4) {
    view.fillStyle = '#000';
    for (let c = 1; c < cols; ++c) view.fillRect(c * scale - 1, 0, 1, canvas.height);
    for (let r = 1; r < rows; ++r) view.fillRect(0, r * scale - 1, canvas.width, 1);
  }
  canvas.classList.remove('picture');
  canvas.dataset.kind = 'cells';
  canvas.dataset.frame = String(frame);
}

// The drawing is asked for at the pixels the preview takes on this screen.
function previewWidth() {
  const shown = $('preview').getBoundingClientRect().width || window.innerWidth;
  return Math.max(1, Math.round(shown * (window.devicePixelRatio || 1)));
}

let askedWidth = 0;
function connectPreview() {
  if (socket && socket.readyState <= WebSocket.OPEN) return;
  const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
  askedWidth = previewWidth();
  socket = new WebSocket(scheme + location.host + '/api/preview?width=' + askedWidth);
  socket.binaryType = 'arraybuffer';
  socket.onmessage = (event) => drawPreview(event.data);
  socket.onclose = () => { if ($('login').hidden) setTimeout(connectPreview, 1000); };
}

// A phone turned sideways shows the preview much wider: the drawing is asked for anew.
window.addEventListener('resize', () => {
  const width = previewWidth();
  if (socket && socket.readyState === WebSocket.OPEN &&
      (width > askedWidth * 1.25 || width < askedWidth * 0.75))
    socket.close();  // it reconnects at the new width
});

// ---- controls ----
for (let k = 1; k <= 8; ++k) {
  const option = $('multiplier').appendChild(document.createElement('option'));
  option.value = String(k);
  option.textContent = k + 'X';
}
for (const name of ['play', 'stop', 'first', 'last'])
  $(name).addEventListener('click', () => command('/api/' + name));
$('loop').addEventListener('change', () => command('/api/loop', { on: $('loop').checked }));
$('interval').addEventListener('change', () => {
  const ms = Number($('interval').value);
  if (Number.isInteger(ms)) command('/api/speed', { interval: ms });
});
$('multiplier').addEventListener('change', () =>
  command('/api/speed', { multiplier: Number($('multiplier').value) }));
$('audioMuted').addEventListener('change', () =>
  command('/api/audio', { muted: $('audioMuted').checked }));
$('audioOffset').addEventListener('change', () => {
  const ms = Number($('audioOffset').value);
  if (Number.isInteger(ms)) command('/api/audio', { offset: ms });
});
$('outputsEnabled').addEventListener('change', () =>
  command('/api/outputs', { enabled: $('outputsEnabled').checked }));
$('testStart').addEventListener('click', () => {
  const body = { pattern: $('testPattern').value, level: Number($('testLevel').value) };
  if ($('testOutput').value !== '') body.output = Number($('testOutput').value);
  command('/api/test', body);
});
$('testStop').addEventListener('click', () => command('/api/test', { pattern: 'off' }));
$('refresh').addEventListener('click', refreshShows);
const position = $('position');
position.addEventListener('pointerdown', () => { dragging = true; });
position.addEventListener('input', () => command('/api/seek', { frame: Number(position.value) }));
position.addEventListener('change', () => { dragging = false; });

refreshShows();
poll();
connectPreview();
