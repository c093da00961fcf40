'use strict';
// The pages of the web view. Every text from the server is put in as text, never as
// markup: agents name their own disks and hosts.

const REFRESH_MS = 5000;
const PAGE_ROWS = 200;

function el(tag, text, className) {
  const node = document.createElement(tag);
  if (text !== undefined && text !== null) node.textContent = String(text);
  if (className) node.className = className;
  return node;
}

function link(href, text) {
  const a = el('a', text);
  a.href = href;
  return a;
}

function show(value) {
  return value === null || value === undefined ? '' : value;
}

function showError(text) {
  const box = document.getElementById('error');
  if (!box) return;
  box.hidden = !text;
  box.textContent = text || '';
}

async function api(path) {
  const response = await fetch(path, { credentials: 'same-origin', cache: 'no-store' });
  const body = await response.json().catch(() => ({}));
  if (!response.ok) throw new Error(body.error || ('HTTP ' + response.status));
  return body;
}

// The token came in the address; the cookie carries it from now on.
function dropTokenFromAddress() {
  const url = new URL(window.location.href);
  if (!url.searchParams.has('token')) return;
  url.searchParams.delete('token');
  window.history.replaceState(null, '', url.pathname + url.search + url.hash);
}

let updatedAt = 0;
function markUpdated() {
  updatedAt = Date.now();
  tickUpdated();
}
function tickUpdated() {
  const box = document.getElementById('updated');
  if (!box || !updatedAt) return;
  const seconds = Math.max(0, Math.round((Date.now() - updatedAt) / 1000));
  box.textContent = 'updated ' + seconds + ' s ago';
}
setInterval(tickUpdated, 1000);

function driveHref(id) { return '/drive?id=' + encodeURIComponent(id); }
function hostHref(key) { return '/host?key=' + encodeURIComponent(key); }

function paint(cell, fill) {
  if (!fill) return;
  cell.style.backgroundColor = fill.background;
  cell.style.color = fill.color;
}

// The drive list's columns: API sort name, caption, cell.
const COLUMNS = [
  ['host', 'Host', d => { const c = el('td'); c.appendChild(link(hostHref(d.host), d.cells[0])); return c; }],
  ['model', 'Hard disk', d => {
    const c = el('td', null, 'state state-' + d.state);
    c.appendChild(link(driveHref(d.id), d.model === null ? '(no disk data)' : d.model));
    return c;
  }],
  ['capacity', 'Capacity', d => el('td', d.cells[2], 'number')],
  ['free', 'Free', d => el('td', d.cells[3], 'number')],
  ['free_percent', 'Free %', d => { const c = el('td', d.cells[4], 'number'); paint(c, d.fills.free_percent); return c; }],
  ['temperature', 'Temperature', d => { const c = el('td', d.cells[5], 'number temperature'); paint(c, d.fills.temperature); return c; }],
  ['health', 'Health', d => { const c = el('td', d.cells[6], 'number health'); paint(c, d.fills.health); return c; }],
  ['performance', 'Performance', d => el('td', d.cells[7], 'number')],
  ['power_on_time', 'Power on time', d => el('td', d.cells[8])],
  ['status', 'On-line status', d => el('td', d.cells[10], d.online ? 'status online' : 'status offline')],
  ['self_test', 'Self test status', d => el('td', d.cells[11])],
  ['serial', 'Serial number', d => el('td', d.cells[14])],
  ['lifetime_writes', 'Lifetime writes [GB]', d => el('td', d.cells[16], 'number')],
  ['bad_sectors', 'Bad/weak sectors', d => el('td', d.cells[17], 'number')],
];

function driveRow(d) {
  const row = el('tr', null, d.archived ? 'archived' : '');
  row.dataset.id = d.id;
  row.dataset.state = d.state;
  for (const column of COLUMNS) row.appendChild(column[2](d));
  return row;
}

function fillRows(table, drives) {
  const body = table.tBodies[0];
  body.replaceChildren(...drives.map(driveRow));
}

function headers(table, sortable, state, onSort) {
  const row = table.tHead.rows[0];
  row.replaceChildren();
  for (const [name, caption] of COLUMNS) {
    const th = el('th', caption);
    th.dataset.sort = name;
    if (sortable) {
      th.classList.add('sortable');
      if (state.sort === name) th.classList.add(state.order === 'asc' ? 'sorted-asc' : 'sorted-desc');
      th.addEventListener('click', () => onSort(name));
    }
    row.appendChild(th);
  }
}

const FILTER_CAPTIONS = {
  all: 'Display all', failure_predicted: 'Failure predicted', health_critical: 'Health critical',
  health_warning: 'Health warning', temperature_critical: 'Temperature critical',
  temperature_warning: 'Temperature warning', with_status: 'Drives with status',
  not_perfect: 'Not perfect', not_perfect_hot: 'Not perfect or hot',
};

async function drivesPage() {
  const state = { sort: 'health', order: 'asc', filter: 'all', status: 'all', archived: false, q: '', offset: 0 };
  const table = document.getElementById('drives');
  const filter = document.getElementById('filter');
  for (const [name, caption] of Object.entries(FILTER_CAPTIONS)) {
    const option = el('option', caption);
    option.value = name;
    filter.appendChild(option);
  }
  const sortBy = name => {
    if (state.sort === name) state.order = state.order === 'asc' ? 'desc' : 'asc';
    else { state.sort = name; state.order = 'asc'; }
    state.offset = 0;
    load();
  };
  let loading = false;
  async function load() {
    if (loading) return;
    loading = true;
    try {
      const query = new URLSearchParams({
        sort: state.sort, order: state.order, filter: state.filter, status: state.status,
        archived: state.archived ? '1' : '0', offset: String(state.offset), limit: String(PAGE_ROWS),
      });
      if (state.q) query.set('q', state.q);
      const [summary, list] = await Promise.all([api('/api/v1/summary'), api('/api/v1/drives?' + query)]);
      counts(summary);
      headers(table, true, state, sortBy);
      fillRows(table, list.drives);
      const last = Math.min(list.total, state.offset + list.drives.length);
      document.getElementById('range').textContent =
        list.total ? (state.offset + 1) + '–' + last + ' of ' + list.total : 'no drives';
      document.getElementById('previous').disabled = state.offset === 0;
      document.getElementById('next').disabled = last >= list.total;
      showError('');
      markUpdated();
    } catch (error) {
      showError(error.message);
    } finally {
      loading = false;
    }
  }
  function counts(summary) {
    const box = document.getElementById('counts');
    const parts = [
      ['drives', summary.drives + ' drives'], ['hosts', summary.online_hosts + ' hosts online'],
      ['good', summary.states.good + ' good'], ['warning', summary.states.warning + ' warning'],
      ['critical', summary.states.critical + ' critical'], ['hot', summary.states.hot + ' hot'],
      ['unknown', summary.states.unknown + ' unknown'], ['offline', summary.offline_drives + ' offline'],
    ];
    box.replaceChildren(...parts.map(([name, text]) => { const s = el('span', text, name); s.dataset.count = name; return s; }));
  }
  document.getElementById('search').addEventListener('input', event => { state.q = event.target.value; state.offset = 0; load(); });
  filter.addEventListener('change', event => { state.filter = event.target.value; state.offset = 0; load(); });
  document.getElementById('online').addEventListener('change', event => { state.status = event.target.value; state.offset = 0; load(); });
  document.getElementById('archived').addEventListener('change', event => { state.archived = event.target.checked; state.offset = 0; load(); });
  document.getElementById('controls').addEventListener('submit', event => event.preventDefault());
  document.getElementById('previous').addEventListener('click', () => { state.offset = Math.max(0, state.offset - PAGE_ROWS); load(); });
  document.getElementById('next').addEventListener('click', () => { state.offset += PAGE_ROWS; load(); });
  await load();
  setInterval(load, REFRESH_MS);
}

function detailRows(table, pairs) {
  const body = table.tBodies[0];
  body.replaceChildren(...pairs.map(([name, value]) => {
    const row = el('tr');
    row.appendChild(el('td', name));
    const cell = el('td', show(value));
    row.appendChild(cell);
    return row;
  }));
}

function eventRows(table, events, withHost) {
  table.tBodies[0].replaceChildren(...events.map(e => {
    const row = el('tr');
    row.appendChild(el('td', e.time ? new Date(e.time).toLocaleString() : ''));
    if (withHost) row.appendChild(el('td', show(e.host_label)));
    row.appendChild(el('td', show(e.kind)));
    row.appendChild(el('td', e.text));
    return row;
  }));
}

function when(iso) { return iso ? new Date(iso).toLocaleString() : null; }

function duration(seconds) {
  if (seconds === null || seconds === undefined) return null;
  const days = Math.floor(seconds / 86400), hours = Math.floor(seconds % 86400 / 3600);
  return days + ' days, ' + hours + ' hours, ' + Math.floor(seconds % 3600 / 60) + ' minutes';
}

function reportText(host) {
  // The viewer's text ends its lines with CR LF, as Windows editors want it.
  if (host.report_text !== null) return host.report_text.replace(/\r\n/g, '\n');
  return host.report_error === null ? '(no report)' : 'The last report cannot be shown: ' + host.report_error;
}

async function hostPage() {
  const key = new URL(window.location.href).searchParams.get('key') || '';
  async function load() {
    try {
      const host = await api('/api/v1/hosts/' + encodeURIComponent(key));
      document.getElementById('title').textContent = host.description ? host.description + ' - ' + host.name : host.name;
      detailRows(document.getElementById('details'), [
        ['Computer', host.computer_name], ['Host', host.name], ['Port', host.port],
        ['Operating system', host.os_version], ['Agent version', host.agent_version],
        ['System up since', when(host.system_up_since)], ['System uptime', duration(host.system_uptime_seconds)],
        ['Online', host.online ? 'yes' : 'no'],
        ['Last contact', when(host.last_contact)],
      ]);
      const drives = document.getElementById('drives');
      headers(drives, false, {}, null);
      fillRows(drives, host.drive_list);
      document.getElementById('volumes').tBodies[0].replaceChildren(...host.volumes.map(v => {
        const row = el('tr', null, v.below_limit ? 'below' : '');
        row.appendChild(el('td', v.drive));
        row.appendChild(el('td', v.total_mb === null ? '' : v.total_mb + ' MB'));
        row.appendChild(el('td', v.free_mb === null ? '' : v.free_mb + ' MB'));
        row.appendChild(el('td', v.free_limit + (v.free_limit_unit === 'mb' ? ' MB' : ' %')));
        return row;
      }));
      eventRows(document.getElementById('events'), host.events, false);
      document.getElementById('report').textContent = reportText(host);
      showError('');
      markUpdated();
    } catch (error) {
      showError(error.message);
    }
  }
  await load();
  setInterval(load, REFRESH_MS * 2);
}

// Both series over one time axis: health on a 0 to 100 scale at the left, temperature
// on its own scale at the right.
function drawChart(canvas, history) {
  const context = canvas.getContext('2d');
  const width = canvas.width, height = canvas.height;
  const left = 50, right = width - 50, top = 16, bottom = height - 34;
  context.clearRect(0, 0, width, height);
  const health = history.health_percent.map(p => [Date.parse(p.time), p.value]);
  const temperature = history.temperature_celsius.map(p => [Date.parse(p.time), p.value]);
  const all = health.concat(temperature);
  canvas.dataset.points = String(health.length + temperature.length);
  context.strokeStyle = '#888';
  context.lineWidth = 1;
  context.strokeRect(left, top, right - left, bottom - top);
  if (!all.length) return false;
  let t0 = Math.min(...all.map(p => p[0])), t1 = Math.max(...all.map(p => p[0]));
  if (t1 === t0) { t0 -= 3600000; t1 += 3600000; }
  const tMax = Math.max(60, ...temperature.map(p => p[1])) * 1.1;
  const x = t => left + (t - t0) / (t1 - t0) * (right - left);
  context.fillStyle = '#333';
  context.font = '11px sans-serif';
  for (let i = 0; i <= 4; ++i) {
    const y = bottom - i / 4 * (bottom - top);
    context.fillText(String(i * 25), 8, y + 4);
    context.fillText(String(Math.round(i / 4 * tMax)), right + 6, y + 4);
  }
  context.fillText(new Date(t0).toLocaleString(), left, height - 12);
  const endText = new Date(t1).toLocaleString();
  context.fillText(endText, right - context.measureText(endText).width, height - 12);
  const series = (points, scale, colour) => {
    if (!points.length) return;
    context.strokeStyle = colour;
    context.fillStyle = colour;
    context.lineWidth = 2;
    context.beginPath();
    points.forEach(([t, v], i) => {
      const px = x(t), py = bottom - v / scale * (bottom - top);
      if (i === 0) context.moveTo(px, py); else context.lineTo(px, py);
    });
    context.stroke();
    for (const [t, v] of points) context.fillRect(x(t) - 2, bottom - v / scale * (bottom - top) - 2, 5, 5);
  };
  series(health, 100, '#1f5fbf');
  series(temperature, tMax, '#c05010');
  return true;
}

async function drivePage() {
  const id = new URL(window.location.href).searchParams.get('id') || '';
  try {
    const d = await api('/api/v1/drives/' + encodeURIComponent(id));
    document.getElementById('title').textContent = (d.model || '(no disk data)') + ' on ' + d.host_label;
    const hostLink = document.getElementById('hostlink');
    hostLink.href = hostHref(d.host);
    hostLink.textContent = d.host_label;
    detailRows(document.getElementById('values'), [
      ['Host', d.host_label], ['Disk number', d.disk], ['Model', d.model], ['Serial number', d.serial],
      ['Firmware', d.firmware], ['Interface', d.interface], ['Capacity', d.cells[2]], ['Health', d.cells[6]],
      ['Performance', d.cells[7]], ['Temperature', d.cells[5]], ['Power on time', d.power_on_time],
      ['Estimated remaining lifetime', d.remaining_lifetime], ['On-line status', d.cells[10]],
      ['Self test status', d.self_test_status], ['Start/stop count', d.start_stop_count],
      ['Lifetime writes [GB]', d.cells[16]], ['Bad/weak sectors', d.cells[17]], ['Description', d.description],
    ]);
    document.getElementById('smart').tBodies[0].replaceChildren(...d.smart.map(a => {
      const row = el('tr');
      for (const key of ['id', 'name', 'threshold', 'value', 'worst', 'status', 'data']) row.appendChild(el('td', show(a[key])));
      return row;
    }));
    const drawn = drawChart(document.getElementById('chart'), d.history);
    document.getElementById('chartnote').textContent = drawn ? '' : 'No stored reports to draw.';
    showError('');
    markUpdated();
  } catch (error) {
    showError(error.message);
  }
}

async function eventsPage() {
  const url = new URL(window.location.href);
  const hostBox = document.getElementById('host');
  const kindBox = document.getElementById('kind');
  const kinds = ['host_online', 'host_offline', 'drive_added', 'drive_removed', 'failure_predicted', 'health_warning',
    'health_critical', 'temperature_warning', 'temperature_critical', 'command', 'server', 'other'];
  for (const kind of kinds) { const o = el('option', kind); o.value = kind; kindBox.appendChild(o); }
  try {
    const hosts = await api('/api/v1/hosts');
    for (const h of hosts.hosts) { const o = el('option', h.description ? h.description + ' - ' + h.name : h.name); o.value = h.key; hostBox.appendChild(o); }
  } catch (error) {
    showError(error.message);
  }
  hostBox.value = url.searchParams.get('host') || '';
  kindBox.value = url.searchParams.get('kind') || '';
  async function load() {
    const query = new URLSearchParams();
    if (hostBox.value) query.set('host', hostBox.value);
    if (kindBox.value) query.set('kind', kindBox.value);
    try {
      const list = await api('/api/v1/events?' + query);
      eventRows(document.getElementById('events'), list.events, true);
      showError('');
      markUpdated();
    } catch (error) {
      showError(error.message);
    }
  }
  hostBox.addEventListener('change', load);
  kindBox.addEventListener('change', load);
  await load();
  setInterval(load, REFRESH_MS);
}

document.addEventListener('DOMContentLoaded', () => {
  dropTokenFromAddress();
  const page = document.body.dataset.page;
  if (page === 'drives') drivesPage();
  else if (page === 'host') hostPage();
  else if (page === 'drive') drivePage();
  else if (page === 'events') eventsPage();
});
