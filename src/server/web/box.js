'use strict';
// The show box on the page: the playlists, what plays and what comes next, a playlist maker,
// the schedule editor and the week planned. Uses app.js's $, api, format and TEXT.
const BOX_TEXT = /*catalogue*/ {};
const MODES = { order: BOX_TEXT.PageModeOrder, shuffle: BOX_TEXT.PageModeShuffle,
                loop: BOX_TEXT.PageModeLoop };
const DAYS = ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun'];
const DAY_NAMES = BOX_TEXT.PageDayNames.split(',');
let showNames = [];
let playlistNames = [];

function boxSay(text) { $('boxMessage').textContent = text || ''; }

// A playlist or a schedule is a file's content: PUT as it is.
async function putFile(path, content) {
  const response = await fetch(path, {
    method: 'PUT', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(content),
  });
  const data = await response.json().catch(() => ({}));
  if (!response.ok) throw new Error(data.message || data.error || response.statusText);
  return data;
}

async function boxCommand(path, body = {}) {
  try {
    showBox(await api(path, body));
    boxSay('');
  } catch (e) {
    boxSay(format(TEXT.PageError, e.message));
  }
}

function element(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  if (className) e.className = className;
  return e;
}

function choice(options, value) {
  const select = element('select');
  for (const [key, text] of options) {
    const option = select.appendChild(element('option', text));
    option.value = key;
  }
  if (value !== undefined) select.value = value;
  return select;
}

function number(value, min, label) {
  const input = element('input');
  Object.assign(input, { type: 'number', min: String(min), value: String(value),
                         inputmode: 'numeric', title: label });
  input.setAttribute('aria-label', label);
  return input;
}

function labelled(text, control) {
  const label = element('label', text + ' ');
  label.appendChild(control);
  return label;
}

// ---- what plays and what comes next ----
function showBox(s) {
  $('boxNow').textContent = s.playlist === null || s.playlist === undefined
      ? BOX_TEXT.PageBoxNoPlaylist
      : format(BOX_TEXT.PageBoxEntry, s.playlist, s.entry === null ? '–' : s.entry + 1) +
        ' · ' + (s.scheduled ? BOX_TEXT.PageBoxScheduled : BOX_TEXT.PageBoxByHand);
  $('boxNext').textContent = s.next ? format(BOX_TEXT.PageBoxNext, s.next)
                                    : BOX_TEXT.PageBoxNextNone;
  $('boxNext').title = s.boxReason || '';
  $('nextEntry').disabled = $('previousEntry').disabled = !s.playlist;
  for (const button of document.querySelectorAll('#playlists button'))
    button.classList.toggle('current', button.dataset.name === s.playlist);
}

// app.js shows every status it gets; the box's part comes with it.
const showPlayer = show;
show = (s) => { showPlayer(s); showBox(s); };

// ---- the playlists ----
async function refreshPlaylists() {
  try {
    const [{ playlists }, { shows }] = await Promise.all([api('/api/playlists'), api('/api/shows')]);
    showNames = shows.filter((s) => !s.error).map((s) => s.name);
    playlistNames = playlists.filter((p) => !p.error).map((p) => p.name);
    $('playlists').replaceChildren(...playlists.map((p) => {
      const li = element('li');
      const button = li.appendChild(element('button'));
      button.dataset.name = p.name;
      button.appendChild(element('span', p.name, 'name'));
      button.appendChild(element('span', p.error ? format(TEXT.PageCannotRead, p.error)
          : format(BOX_TEXT.PagePlaylistLine, MODES[p.mode] || p.mode, p.entries.length),
          'about'));
      button.addEventListener('click', () => boxCommand('/api/playlist', { name: p.name }));
      return li;
    }));
    for (const select of document.querySelectorAll('select.showChoice')) fillShows(select);
    if (status) showBox(status);
  } catch (e) {
    boxSay(format(TEXT.PageError, e.message));
  }
}

function fillShows(select) {
  const value = select.value;
  select.replaceChildren(...showNames.map((name) => {
    const option = element('option', name);
    option.value = name;
    return option;
  }));
  if (showNames.includes(value)) select.value = value;
}

function addListEntry(entry = { show: showNames[0] || '', repeat: 1, pause_ms: 0 }) {
  const li = $('listEntries').appendChild(element('li', undefined, 'entry'));
  const show = li.appendChild(element('select', undefined, 'showChoice'));
  fillShows(show);
  if (entry.show) show.value = entry.show;
  li.appendChild(labelled(BOX_TEXT.PageRepeat, number(entry.repeat || 1, 1, BOX_TEXT.PageRepeat)));
  li.appendChild(labelled(BOX_TEXT.PagePauseMs,
                          number(entry.pause_ms || 0, 0, BOX_TEXT.PagePauseMs)));
  const remove = li.appendChild(element('button', BOX_TEXT.PageRemoveEntry));
  remove.addEventListener('click', () => li.remove());
}

async function saveList() {
  const name = $('listName').value.trim();
  const entries = [...$('listEntries').children].map((li) => {
    const [repeat, pause] = li.querySelectorAll('input');
    return { show: li.querySelector('select').value, repeat: Number(repeat.value),
             pause_ms: Number(pause.value) };
  });
  try {
    await putFile('/api/playlists/' + encodeURIComponent(name),
                  { mode: $('listMode').value, entries });
    boxSay(BOX_TEXT.PageSaved);
    await refreshPlaylists();
    refreshSchedule();
  } catch (e) {
    boxSay(format(TEXT.PageError, e.message));
  }
}

// ---- the schedule ----
function addWindow(w = { start: '18:00', end: '22:00' }) {
  const li = $('scheduleEntries').appendChild(element('li', undefined, 'window'));
  const what = li.appendChild(choice([
    ...playlistNames.map((n) => ['playlist:' + n, n]),
    ...showNames.map((n) => ['show:' + n, n]),
  ], w.playlist ? 'playlist:' + w.playlist : w.show ? 'show:' + w.show : undefined));
  what.className = 'what';
  const days = li.appendChild(element('span', undefined, 'days'));
  DAYS.forEach((day, i) => {
    const box = element('input');
    Object.assign(box, { type: 'checkbox', value: day,
                         checked: !w.days || w.days.includes(day) });
    days.appendChild(labelled(DAY_NAMES[i], box));
  });
  const time = (value, label, type) => {
    const input = element('input');
    Object.assign(input, { type, value: value || '' });
    if (type === 'time') input.step = '1';
    return li.appendChild(labelled(label, input)).querySelector('input');
  };
  time(w.start, BOX_TEXT.PageStartTime, 'time').className = 'start';
  time(w.end, BOX_TEXT.PageEndTime, 'time').className = 'end';
  time(w.from, BOX_TEXT.PageFromDate, 'date').className = 'from';
  time(w.to, BOX_TEXT.PageToDate, 'date').className = 'to';
  li.appendChild(choice([['finish', BOX_TEXT.PageEndFinish], ['stop', BOX_TEXT.PageEndStop]],
                        w.end_mode || 'finish')).className = 'endMode';
  const remove = li.appendChild(element('button', BOX_TEXT.PageRemoveEntry));
  remove.addEventListener('click', () => li.remove());
}

function showSchedule(data) {
  const planned = data.planned.map((w) => element('li',
      w.start.replace('T', ' ') + ' – ' + w.end.replace('T', ' ') + '：' + (w.playlist || w.show)));
  $('planned').replaceChildren(...(planned.length ? planned
                                                  : [element('li', BOX_TEXT.PagePlannedNone)]));
  $('scheduleWhy').textContent = data.problem ? format(BOX_TEXT.PageScheduleKept, data.problem)
                                              : '';
  $('scheduleWhy').hidden = !data.problem;
}

async function refreshSchedule(editor = false) {
  try {
    const data = await api('/api/schedule');
    showSchedule(data);
    if (editor) {
      // Rows added while the schedule was on its way stay, after the saved ones.
      const added = [...$('scheduleEntries').children];
      $('scheduleEntries').replaceChildren();
      for (const w of data.schedule.entries || []) addWindow(w);
      $('scheduleEntries').append(...added);
    }
  } catch (e) {
    boxSay(format(TEXT.PageError, e.message));
  }
}

async function saveSchedule() {
  const entries = [...$('scheduleEntries').children].map((li) => {
    const [kind, name] = li.querySelector('.what').value.split(/:(.*)/s);
    const entry = { [kind]: name,
                    days: [...li.querySelectorAll('.days input:checked')].map((b) => b.value),
                    start: li.querySelector('.start').value, end: li.querySelector('.end').value,
                    end_mode: li.querySelector('.endMode').value };
    for (const field of ['from', 'to'])
      if (li.querySelector('.' + field).value) entry[field] = li.querySelector('.' + field).value;
    return entry;
  });
  try {
    showSchedule(await putFile('/api/schedule', { entries }));
    boxSay(BOX_TEXT.PageSaved);
  } catch (e) {
    boxSay(format(TEXT.PageError, e.message));
  }
}

for (const [mode, text] of Object.entries(MODES)) {
  const option = $('listMode').appendChild(element('option', text));
  option.value = mode;
}
$('nextEntry').addEventListener('click', () => boxCommand('/api/next'));
$('previousEntry').addEventListener('click', () => boxCommand('/api/previous'));
$('addEntry').addEventListener('click', () => addListEntry());
$('saveList').addEventListener('click', saveList);
$('addWindow').addEventListener('click', () => addWindow());
$('saveSchedule').addEventListener('click', saveSchedule);
$('scheduler').addEventListener('toggle', () => {
  if (!$('scheduler').open) return;
  $('scheduleEntries').replaceChildren();
  refreshSchedule(true);
});
refreshPlaylists().then(() => refreshSchedule());
// The plan moves on with the clock.
setInterval(() => refreshSchedule(), 60000);
