'use strict';
// The pages of the web view. Every text from the server is put in as text, never as
// markup: agents name their own disks and hosts.

const REFRESH_MS = 5000;
const DETAIL_REFRESH_MS = 10000;
// The drive page's answer reads every stored report of the drive for its chart.
const DRIVE_REFRESH_MS = 30000;
const PAGE_ROWS = 200;
// Typing waits this long for the next key before it asks the server, so that a fleet of
// tens of thousands of drives is not filtered once per letter.
const TYPING_MS = 200;
const COLUMNS_KEY = 'korvanel.driveColumns';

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

function plural(count, one, many) {
  return count + ' ' + (count === 1 ? one : many);
}

function showError(text) {
  const box = document.getElementById('error');
  if (!box) return;
  box.hidden = !text;
  box.textContent = text || '';
}

async function api(path, signal) {
  let response;
  try {
    response = await fetch(path, { credentials: 'same-origin', cache: 'no-store', signal });
  } catch (error) {
    if (error.name === 'AbortError') throw error;
    throw new Error('The server does not answer: it may be stopped or out of reach. The page keeps trying.');
  }
  const text = await response.text().catch(() => '');
  let body = null;
  try { body = JSON.parse(text); } catch (error) { body = null; }
  if (!response.ok) {
    const reason = body && body.error ? body.error : text.trim().slice(0, 300);
    if (response.status === 401)
      throw new Error('No access (' + (reason || 'HTTP 401') + '). Open the web view\'s link with its token again.');
    throw new Error(reason || ('HTTP ' + response.status));
  }
  if (body === null) throw new Error('The server\'s answer is not JSON');
  return body;
}

// The token came in the address; the cookie carries it from now on.
function dropTokenFromAddress() {
  const url = new URL(window.location.href);
  if (!url.searchParams.has('token')) return;
  url.searchParams.delete('token');
  window.history.replaceState(null, '', url.pathname + url.search + url.hash);
}

// One clock per page: every time is shown in the browser's zone, which the header names.
const pad = n => String(n).padStart(2, '0');
function offsetText(date) {
  const minutes = -date.getTimezoneOffset();
  const sign = minutes < 0 ? '-' : '+';
  return 'UTC' + sign + pad(Math.floor(Math.abs(minutes) / 60)) + ':' + pad(Math.abs(minutes) % 60);
}
function zoneLabel() {
  let zone = '';
  try { zone = Intl.DateTimeFormat().resolvedOptions().timeZone || ''; } catch (error) { zone = ''; }
  const offset = offsetText(new Date());
  return 'Times in ' + (zone ? zone + ' (' + offset + ')' : offset);
}
function dayText(t) { return t.getFullYear() + '-' + pad(t.getMonth() + 1) + '-' + pad(t.getDate()); }
function timeText(iso, withoutSeconds) {
  if (!iso) return '';
  const t = new Date(iso);
  if (Number.isNaN(t.getTime())) return '';
  const minutes = dayText(t) + ' ' + pad(t.getHours()) + ':' + pad(t.getMinutes());
  return withoutSeconds ? minutes : minutes + ':' + pad(t.getSeconds());
}
function when(iso) { return iso ? timeText(iso) : null; }

let updatedAt = 0;
let refreshPaused = false;
function markUpdated() {
  updatedAt = Date.now();
  refreshPaused = false;
  tickUpdated();
}
function tickUpdated() {
  const box = document.getElementById('updated');
  if (!box || !updatedAt) return;
  const seconds = Math.max(0, Math.round((Date.now() - updatedAt) / 1000));
  box.textContent = 'updated ' + seconds + ' s ago' + (refreshPaused ? '; refresh paused while text is selected' : '');
}
setInterval(tickUpdated, 1000);

// A refresh that replaced the cells under a selection would clear it.
function textSelected() {
  const selection = window.getSelection();
  return selection !== null && !selection.isCollapsed && selection.toString().trim() !== '';
}

// Runs a page's load so that the last state asked for is the one shown: a newer call
// cancels the one in flight, and an answer that comes back after a newer call is dropped.
// The timer's refresh never cancels a load the user started, and waits while text is
// selected.
function latestLoader(fetchView, period) {
  let serial = 0;
  let controller = null;
  let inFlight = false;
  async function load() {
    const mine = ++serial;
    if (controller) controller.abort();
    controller = new AbortController();
    inFlight = true;
    try {
      const apply = await fetchView(controller.signal);
      if (mine !== serial) return;
      apply();
      showError('');
      markUpdated();
    } catch (error) {
      if (mine !== serial || error.name === 'AbortError') return;
      showError(error.message);
    } finally {
      if (mine === serial) inFlight = false;
    }
  }
  if (period) {
    setInterval(() => {
      if (textSelected()) {
        refreshPaused = true;
        tickUpdated();
        return;
      }
      if (!inFlight) load();
    }, period);
  }
  return load;
}

function driveHref(id) { return '/drive?id=' + encodeURIComponent(id); }
function hostHref(key) { return '/host?key=' + encodeURIComponent(key); }

function paint(cell, fill) {
  if (!fill) return;
  cell.style.backgroundColor = fill.background;
  cell.style.color = fill.color;
}

// The status cell in the page's clock; the server words it in its own zone. The list
// says it shorter (its colour tells offline) to keep its column narrow.
function statusText(d, short) {
  if (d.online) return 'Online since ' + timeText(d.online_since, short);
  if (d.status === 'never_seen') return 'Never seen';
  if (!d.last_update) return 'Host not reachable';
  return (short ? 'Last seen ' : 'Host not reachable, last seen ') + timeText(d.last_update, short);
}

// The console's 22 columns in its order: API sort name, caption, width in pixels at which
// the column reads well, and the cell. The first twelve show unless the user chose others.
const COLUMNS = [
  { name: 'host', caption: 'Host', width: 130, text: d => d.cells[0], href: d => hostHref(d.host) },
  { name: 'model', caption: 'Hard disk', width: 146, text: d => (d.model === null ? '(no disk data)' : d.model),
    href: d => driveHref(d.id), className: d => 'state state-' + d.state },
  { name: 'capacity', caption: 'Capacity', width: 74, number: true, text: d => d.cells[2] },
  { name: 'free', caption: 'Free', width: 74, number: true, text: d => d.cells[3] },
  { name: 'free_percent', caption: 'Free %', width: 52, number: true, text: d => d.cells[4], fill: d => d.fills.free_percent },
  { name: 'temperature', caption: 'Temperature', width: 90, number: true, text: d => d.cells[5], fill: d => d.fills.temperature },
  { name: 'health', caption: 'Health', width: 52, number: true, text: d => d.cells[6], fill: d => d.fills.health },
  { name: 'performance', caption: 'Performance', width: 86, number: true, text: d => d.cells[7] },
  { name: 'power_on_time', caption: 'Power on time', width: 96, text: d => d.cells[8] },
  { name: 'lifetime', caption: 'Estimated remaining lifetime', width: 90, text: d => d.cells[9] },
  { name: 'status', caption: 'On-line status', width: 190, text: d => statusText(d, true),
    className: d => (d.online ? 'status online' : 'status offline') },
  { name: 'self_test', caption: 'Self test status', width: 100, text: d => d.cells[11] },
  { name: 'interface', caption: 'Disk interface', width: 100, text: d => d.cells[12] },
  { name: 'firmware', caption: 'Firmware revision', width: 90, text: d => d.cells[13] },
  { name: 'serial', caption: 'Serial number', width: 120, text: d => d.cells[14] },
  { name: 'start_stop', caption: 'Start/stop count', width: 80, number: true, text: d => d.cells[15] },
  { name: 'lifetime_writes', caption: 'Lifetime writes [GB]', width: 90, number: true, text: d => d.cells[16] },
  { name: 'bad_sectors', caption: 'Bad/weak sectors', width: 80, number: true, text: d => d.cells[17] },
  { name: 'agent_version', caption: 'Installed version', width: 100, text: d => d.cells[18] },
  { name: 'os_version', caption: 'Windows version', width: 140, text: d => d.cells[19] },
  { name: 'system_uptime', caption: 'System uptime', width: 120, text: d => d.cells[20] },
  { name: 'system_up_since', caption: 'System up since', width: 130,
    text: d => (d.system_up_since ? timeText(d.system_up_since) : d.cells[21]) },
];
const COLUMN_NAMES = COLUMNS.map(c => c.name);
const DEFAULT_COLUMNS = COLUMN_NAMES.slice(0, 12);

function chosenColumns() {
  let names = null;
  try { names = JSON.parse(window.localStorage.getItem(COLUMNS_KEY) || 'null'); } catch (error) { names = null; }
  if (!Array.isArray(names)) names = DEFAULT_COLUMNS;
  const columns = COLUMNS.filter(c => names.includes(c.name));
  return columns.length ? columns : COLUMNS.filter(c => DEFAULT_COLUMNS.includes(c.name));
}

function keepColumns(names) {
  try {
    if (names.length === DEFAULT_COLUMNS.length && names.every(n => DEFAULT_COLUMNS.includes(n)))
      window.localStorage.removeItem(COLUMNS_KEY);
    else
      window.localStorage.setItem(COLUMNS_KEY, JSON.stringify(names));
  } catch (error) {
    showError('The browser keeps no settings for this page, so the columns last until it is closed.');
  }
}

function driveCell(column, d) {
  const text = String(show(column.text(d)));
  const cell = el('td', null, 'c-' + column.name + (column.number ? ' number' : ''));
  if (column.className) cell.className += ' ' + column.className(d);
  if (column.href) cell.appendChild(link(column.href(d), text));
  else cell.textContent = text;
  // A cut text shows whole on hover.
  if (text) cell.title = text;
  if (column.fill) paint(cell, column.fill(d));
  return cell;
}

function driveRow(d, columns) {
  const row = el('tr', null, d.archived ? 'archived' : '');
  row.dataset.id = d.id;
  row.dataset.state = d.state;
  if (d.serial !== null) row.dataset.serial = d.serial;
  for (const column of columns) row.appendChild(driveCell(column, d));
  return row;
}

// Rows written over in place: a cell whose content did not change keeps its nodes, so
// focus and a selection in it outlive the refresh.
function fillRows(table, drives, columns) {
  const body = table.tBodies[0];
  const rows = body.rows;
  drives.forEach((d, i) => {
    const fresh = driveRow(d, columns);
    const old = rows[i];
    if (!old) {
      body.appendChild(fresh);
    } else if (old.dataset.id !== fresh.dataset.id || old.cells.length !== fresh.cells.length) {
      old.replaceWith(fresh);
    } else {
      old.className = fresh.className;
      old.dataset.state = fresh.dataset.state;
      const cells = Array.from(fresh.cells);
      cells.forEach((cell, c) => { if (!old.cells[c].isEqualNode(cell)) old.cells[c].replaceWith(cell); });
    }
  });
  while (rows.length > drives.length) body.lastElementChild.remove();
}

// Column widths as shares of the table, so that the chosen columns fill the width and
// long texts are cut rather than widening the page; below the sum of the widths the
// page scrolls sideways instead of squeezing columns unreadable.
function headers(table, columns, onSort) {
  const row = table.tHead.rows[0];
  row.replaceChildren();
  const total = columns.reduce((sum, c) => sum + c.width, 0);
  table.style.minWidth = Math.round(total * 0.8) + 'px';
  for (const column of columns) {
    const th = el('th', null, 'c-' + column.name + (column.number ? ' number' : ''));
    th.dataset.sort = column.name;
    th.style.width = (100 * column.width / total).toFixed(2) + '%';
    th.title = column.caption;
    if (onSort) {
      th.classList.add('sortable');
      const button = el('button', column.caption);
      button.type = 'button';
      button.addEventListener('click', () => onSort(column.name));
      th.appendChild(button);
    } else {
      th.textContent = column.caption;
    }
    row.appendChild(th);
  }
}

function markSort(table, state) {
  for (const th of table.tHead.rows[0].cells) {
    const sorted = th.dataset.sort === state.sort;
    th.classList.toggle('sorted-asc', sorted && state.order === 'asc');
    th.classList.toggle('sorted-desc', sorted && state.order === 'desc');
    if (sorted) th.setAttribute('aria-sort', state.order === 'asc' ? 'ascending' : 'descending');
    else th.removeAttribute('aria-sort');
  }
}

const FILTER_CAPTIONS = {
  all: 'Display all', failure_predicted: 'Failure predicted', health_critical: 'Health critical',
  health_warning: 'Health warning', temperature_critical: 'Temperature critical',
  temperature_warning: 'Temperature warning', with_status: 'Drives with status',
  not_perfect: 'Not perfect', not_perfect_hot: 'Not perfect or hot',
};

// The drive list's view as the address names it. The page's own parameters: a value it
// does not know is named on the page and the default shown instead.
const VIEW_DEFAULTS = { sort: 'health', order: 'asc', filter: 'all', status: 'all', archived: false, q: '', page: 1 };
const VIEW_CHOICES = {
  sort: COLUMN_NAMES, order: ['asc', 'desc'], filter: Object.keys(FILTER_CAPTIONS), status: ['all', 'online', 'offline'],
};

function viewFromAddress() {
  const params = new URL(window.location.href).searchParams;
  const view = Object.assign({}, VIEW_DEFAULTS);
  const problems = [];
  for (const [name, allowed] of Object.entries(VIEW_CHOICES)) {
    if (!params.has(name)) continue;
    if (allowed.includes(params.get(name))) view[name] = params.get(name);
    else problems.push(name + ' "' + params.get(name) + '" (one of ' + allowed.join(', ') + ')');
  }
  if (params.has('archived')) {
    if (['0', '1'].includes(params.get('archived'))) view.archived = params.get('archived') === '1';
    else problems.push('archived "' + params.get('archived') + '" (0 or 1)');
  }
  if (params.has('q')) view.q = params.get('q');
  if (params.has('page')) {
    const page = params.get('page');
    if (/^[1-9][0-9]{0,6}$/.test(page)) view.page = Number(page);
    else problems.push('page "' + page + '" (a number from 1)');
  }
  return { view, problems };
}

function addressOf(view) {
  const params = new URLSearchParams();
  for (const name of ['sort', 'order', 'filter', 'status', 'q']) {
    if (view[name] !== VIEW_DEFAULTS[name]) params.set(name, view[name]);
  }
  if (view.archived) params.set('archived', '1');
  if (view.page !== 1) params.set('page', String(view.page));
  const query = params.toString();
  return '/' + (query ? '?' + query : '');
}

function countsBox(summary) {
  const box = document.getElementById('counts');
  const parts = [
    ['drives', plural(summary.drives, 'drive', 'drives')],
    ['hosts', plural(summary.online_hosts, 'host', 'hosts') + ' online'],
    ['good', summary.states.good + ' good'], ['warning', summary.states.warning + ' warning'],
    ['critical', summary.states.critical + ' critical'], ['hot', summary.states.hot + ' hot'],
    ['unknown', summary.states.unknown + ' unknown'], ['offline', summary.offline_drives + ' offline'],
  ];
  box.replaceChildren(...parts.map(([name, text]) => { const s = el('span', text, name); s.dataset.count = name; return s; }));
}

function columnChooser(box, onChange) {
  const list = box.querySelector('.choices');
  const chosen = chosenColumns().map(c => c.name);
  list.replaceChildren(...COLUMNS.map(column => {
    const label = el('label');
    const check = el('input');
    check.type = 'checkbox';
    check.value = column.name;
    check.checked = chosen.includes(column.name);
    label.appendChild(check);
    label.appendChild(document.createTextNode(' ' + column.caption));
    return label;
  }));
  const checks = () => Array.from(list.querySelectorAll('input'));
  list.addEventListener('change', () => {
    const names = checks().filter(c => c.checked).map(c => c.value);
    if (!names.length) {
      showError('At least one column stays shown.');
      return;
    }
    keepColumns(names);
    onChange();
  });
  box.querySelector('.defaults').addEventListener('click', () => {
    for (const check of checks()) check.checked = DEFAULT_COLUMNS.includes(check.value);
    keepColumns(DEFAULT_COLUMNS);
    onChange();
  });
}

async function drivesPage() {
  const table = document.getElementById('drives');
  const filterBox = document.getElementById('filter');
  const searchBox = document.getElementById('search');
  const onlineBox = document.getElementById('online');
  const archivedBox = document.getElementById('archived');
  const notice = document.getElementById('notice');
  for (const [name, caption] of Object.entries(FILTER_CAPTIONS)) {
    const option = el('option', caption);
    option.value = name;
    filterBox.appendChild(option);
  }
  let view = VIEW_DEFAULTS;
  let columns = chosenColumns();
  let last = null; // the last answer shown, to draw again when the columns change

  function takeAddress() {
    const read = viewFromAddress();
    view = read.view;
    notice.hidden = !read.problems.length;
    notice.textContent = read.problems.length
      ? 'The address names an unknown ' + read.problems.join('; ') + '. Shown instead: the default.' : '';
    searchBox.value = view.q;
    filterBox.value = view.filter;
    onlineBox.value = view.status;
    archivedBox.checked = view.archived;
  }

  // Each change is a view of its own in the history, except the keys of one search,
  // which replace each other so that Back leaves the search as a whole.
  let lastChange = '';
  function change(update, kind, wait) {
    view = Object.assign({}, view, update);
    if (kind !== 'page') view.page = update.page || 1;
    const address = addressOf(view);
    if (address !== window.location.pathname + window.location.search) {
      if (kind === 'search' && lastChange === 'search') window.history.replaceState(null, '', address);
      else window.history.pushState(null, '', address);
    }
    lastChange = kind;
    notice.hidden = true;
    if (wait) later(); else { clearTimeout(typing); load(); }
  }
  let typing = 0;
  function later() {
    clearTimeout(typing);
    typing = setTimeout(load, TYPING_MS);
  }

  function draw() {
    const list = last;
    markSort(table, view);
    fillRows(table, list.drives, columns);
    const lastRow = Math.min(list.total, list.offset + list.drives.length);
    document.getElementById('range').textContent =
      list.total ? (list.offset + 1) + '–' + lastRow + ' of ' + list.total : 'no drives';
    const lastPage = Math.max(1, Math.ceil(list.total / PAGE_ROWS));
    document.getElementById('first').disabled = view.page <= 1;
    document.getElementById('previous').disabled = view.page <= 1;
    document.getElementById('next').disabled = view.page >= lastPage;
    document.getElementById('last').disabled = view.page >= lastPage;
    document.getElementById('last').dataset.page = String(lastPage);
  }

  const load = latestLoader(async signal => {
    const asked = view;
    const query = new URLSearchParams({
      sort: asked.sort, order: asked.order, filter: asked.filter, status: asked.status,
      archived: asked.archived ? '1' : '0', offset: String((asked.page - 1) * PAGE_ROWS), limit: String(PAGE_ROWS),
    });
    if (asked.q.trim()) query.set('q', asked.q);
    const [summary, list] = await Promise.all([api('/api/v1/summary', signal), api('/api/v1/drives?' + query, signal)]);
    return () => {
      countsBox(summary);
      // A page beyond the end, from an old link or a list that shrank: its last page.
      const lastPage = Math.max(1, Math.ceil(list.total / PAGE_ROWS));
      if (asked.page > lastPage) {
        view = Object.assign({}, view, { page: lastPage });
        window.history.replaceState(null, '', addressOf(view));
        setTimeout(load, 0);
      }
      last = list;
      draw();
    };
  }, REFRESH_MS);

  const sortBy = name => {
    change(view.sort === name ? { order: view.order === 'asc' ? 'desc' : 'asc' } : { sort: name, order: 'asc' }, 'sort');
  };
  const drawHeaders = () => headers(table, columns, sortBy);
  columnChooser(document.getElementById('chooser'), () => {
    columns = chosenColumns();
    drawHeaders();
    table.tBodies[0].replaceChildren();
    if (last) draw();
  });

  takeAddress();
  drawHeaders();
  searchBox.addEventListener('input', () => change({ q: searchBox.value }, 'search', true));
  filterBox.addEventListener('change', () => change({ filter: filterBox.value }, 'filter'));
  onlineBox.addEventListener('change', () => change({ status: onlineBox.value }, 'status'));
  archivedBox.addEventListener('change', () => change({ archived: archivedBox.checked }, 'archived'));
  document.getElementById('controls').addEventListener('submit', event => event.preventDefault());
  const pageTo = page => change({ page }, 'page');
  document.getElementById('first').addEventListener('click', () => pageTo(1));
  document.getElementById('previous').addEventListener('click', () => pageTo(Math.max(1, view.page - 1)));
  document.getElementById('next').addEventListener('click', () => pageTo(view.page + 1));
  document.getElementById('last').addEventListener('click', () =>
    pageTo(Number(document.getElementById('last').dataset.page || view.page)));
  window.addEventListener('popstate', () => {
    lastChange = '';
    takeAddress();
    clearTimeout(typing);
    load();
  });
  await load();
}

function detailRows(table, pairs) {
  const body = table.tBodies[0];
  const rows = pairs.map(([name, value]) => {
    const row = el('tr');
    row.appendChild(el('th', name));
    row.appendChild(el('td', show(value)));
    return row;
  });
  // Unchanged rows stay, so that a selection in them outlives the refresh.
  rows.forEach((row, i) => {
    const old = body.rows[i];
    if (!old) body.appendChild(row);
    else if (!old.isEqualNode(row)) old.replaceWith(row);
  });
  while (body.rows.length > rows.length) body.lastElementChild.remove();
}

const KINDS = {
  host_online: ['Host online', 'good'], host_offline: ['Host offline', 'critical'],
  drive_added: ['Drive added', 'info'], drive_removed: ['Drive removed', 'warning'],
  failure_predicted: ['Failure predicted', 'critical'], health_warning: ['Health warning', 'warning'],
  health_critical: ['Health critical', 'critical'], temperature_warning: ['Temperature warning', 'warning'],
  temperature_critical: ['Temperature critical', 'critical'], command: ['Command', 'info'],
  server: ['Server', 'info'], other: ['Other', 'plain'],
};

function kindCell(kind) {
  const cell = el('td', null, 'kind');
  if (!kind) return cell;
  const [word, tone] = KINDS[kind] || [kind, 'plain'];
  const badge = el('span', word, 'badge tone-' + tone);
  badge.dataset.kind = kind;
  cell.appendChild(badge);
  return cell;
}

// How the logs name a host (the poll list's name, its description and port), so that
// an event's host can be shown by its computer name.
function hostLabelOf(h) {
  const name = h.name.trim();
  const label = h.description ? h.description + ' - ' + name : name;
  return h.port ? label + ' (' + h.port + ')' : label;
}

// A host by its computer name, with the poll list's name beside it when that differs.
function hostNames(h) {
  const main = h.computer_name || h.name;
  const label = hostLabelOf(h);
  return { main, beside: label.toLowerCase() === main.toLowerCase() ? '' : label };
}

function eventRows(table, events, hostsByLabel) {
  table.tBodies[0].replaceChildren(...events.map(e => {
    const row = el('tr');
    row.appendChild(el('td', timeText(e.time), 'time'));
    if (hostsByLabel) {
      const cell = el('td', null, 'host');
      const host = e.host_label === undefined ? null : hostsByLabel.get(e.host_label);
      if (host) {
        cell.appendChild(link(hostHref(host.key), hostNames(host).main));
        cell.title = e.host_label;
      } else {
        cell.textContent = show(e.host_label);
      }
      row.appendChild(cell);
    }
    row.appendChild(kindCell(e.kind));
    row.appendChild(el('td', e.text, 'text'));
    return row;
  }));
}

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

function setTitle(main, beside) {
  document.getElementById('title').textContent = main;
  document.getElementById('subtitle').textContent = beside || '';
  document.title = 'Korvanel: ' + main + (beside ? ' (' + beside + ')' : '');
}

async function hostPage() {
  const key = new URL(window.location.href).searchParams.get('key') || '';
  const drives = document.getElementById('drives');
  const columns = chosenColumns();
  headers(drives, columns, null);
  const report = document.getElementById('report');
  const load = latestLoader(async signal => {
    const host = await api('/api/v1/hosts/' + encodeURIComponent(key), signal);
    return () => {
      const names = hostNames(host);
      setTitle(names.main, names.beside);
      detailRows(document.getElementById('details'), [
        ['Computer', host.computer_name], ['Host', host.name], ['Description', host.description], ['Port', host.port],
        ['Operating system', host.os_version], ['Agent version', host.agent_version],
        ['System up since', when(host.system_up_since)], ['System uptime', duration(host.system_uptime_seconds)],
        ['Online', host.online ? 'yes' : 'no'],
        ['Last contact', when(host.last_contact)],
      ]);
      fillRows(drives, host.drive_list, columns);
      document.getElementById('volumes').tBodies[0].replaceChildren(...host.volumes.map(v => {
        const row = el('tr', null, v.below_limit ? 'below' : '');
        row.appendChild(el('td', v.drive));
        row.appendChild(el('td', v.total_mb === null ? '' : v.total_mb + ' MB', 'number'));
        row.appendChild(el('td', v.free_mb === null ? '' : v.free_mb + ' MB', 'number'));
        row.appendChild(el('td', v.free_limit + (v.free_limit_unit === 'mb' ? ' MB' : ' %'), 'number'));
        return row;
      }));
      eventRows(document.getElementById('events'), host.events, null);
      const text = reportText(host);
      if (report.textContent !== text) report.textContent = text;
    };
  }, DETAIL_REFRESH_MS);
  await load();
}

async function drivePage() {
  const id = new URL(window.location.href).searchParams.get('id') || '';
  const canvas = document.getElementById('chart');
  const chart = { history: null, limits: null, cursor: null, drawn: null };
  chart.redraw = () => {
    if (!chart.history) return;
    chart.drawn = drawChart(canvas, chart.history, chart.limits, chart.cursor);
    document.getElementById('chartnote').textContent = chart.drawn ? '' : 'No stored reports to draw.';
  };
  chartHover(canvas, document.getElementById('chartvalue'), chart);
  window.addEventListener('resize', chart.redraw);
  const load = latestLoader(async signal => {
    const d = await api('/api/v1/drives/' + encodeURIComponent(id), signal);
    return () => {
      const host = hostNames(d.host_details);
      const model = d.model || '(no disk data)';
      setTitle(model + (d.serial ? ' ' + d.serial : '') + ' on ' + host.main, host.beside);
      const hostLink = document.getElementById('hostlink');
      hostLink.href = hostHref(d.host);
      hostLink.textContent = host.main;
      detailRows(document.getElementById('values'), [
        ['Host', d.host_label], ['Computer', d.host_details.computer_name], ['Disk number', d.disk], ['Model', d.model],
        ['Serial number', d.serial], ['Firmware', d.firmware], ['Interface', d.interface], ['Capacity', d.cells[2]],
        ['Health', d.cells[6]], ['Performance', d.cells[7]], ['Temperature', d.cells[5]], ['Power on time', d.power_on_time],
        ['Estimated remaining lifetime', d.remaining_lifetime], ['On-line status', statusText(d)],
        ['Self test status', d.self_test_status], ['Start/stop count', d.start_stop_count],
        ['Lifetime writes [GB]', d.cells[16]], ['Bad/weak sectors', d.cells[17]], ['Description', d.description],
      ]);
      const rows = d.smart.map(a => {
        const row = el('tr');
        for (const key of ['id', 'name', 'threshold', 'value', 'worst', 'status', 'data']) row.appendChild(el('td', show(a[key])));
        return row;
      });
      const body = document.getElementById('smart').tBodies[0];
      if (body.rows.length !== rows.length || rows.some((row, i) => !row.isEqualNode(body.rows[i]))) body.replaceChildren(...rows);
      chart.history = d.history;
      chart.limits = d.thresholds || null;
      chart.redraw();
    };
  }, DRIVE_REFRESH_MS);
  await load();
}

async function eventsPage() {
  const hostBox = document.getElementById('host');
  const kindBox = document.getElementById('kind');
  for (const [kind, [word]] of Object.entries(KINDS)) { const o = el('option', word); o.value = kind; kindBox.appendChild(o); }
  const hostsByLabel = new Map();
  try {
    const hosts = (await api('/api/v1/hosts')).hosts;
    const named = hosts.map(h => [h, hostNames(h)]).sort((a, b) => a[1].main.localeCompare(b[1].main));
    for (const [h, names] of named) {
      const o = el('option', names.beside ? names.main + ' (' + names.beside + ')' : names.main);
      o.value = h.key;
      hostBox.appendChild(o);
      hostsByLabel.set(hostLabelOf(h), h);
    }
  } catch (error) {
    showError(error.message);
  }
  const takeAddress = () => {
    const url = new URL(window.location.href);
    hostBox.value = url.searchParams.get('host') || '';
    kindBox.value = url.searchParams.get('kind') || '';
  };
  const load = latestLoader(async signal => {
    const query = new URLSearchParams();
    if (hostBox.value) query.set('host', hostBox.value);
    if (kindBox.value) query.set('kind', kindBox.value);
    const list = await api('/api/v1/events?' + query, signal);
    return () => eventRows(document.getElementById('events'), list.events, hostsByLabel);
  }, REFRESH_MS);
  const changed = () => {
    const query = new URLSearchParams();
    if (hostBox.value) query.set('host', hostBox.value);
    if (kindBox.value) query.set('kind', kindBox.value);
    const address = '/events' + (query.toString() ? '?' + query : '');
    window.history.pushState(null, '', address);
    load();
  };
  hostBox.addEventListener('change', changed);
  kindBox.addEventListener('change', changed);
  window.addEventListener('popstate', () => { takeAddress(); load(); });
  takeAddress();
  await load();
}

document.addEventListener('DOMContentLoaded', () => {
  dropTokenFromAddress();
  const zone = document.getElementById('zone');
  if (zone) zone.textContent = zoneLabel();
  const page = document.body.dataset.page;
  if (page === 'drives') drivesPage();
  else if (page === 'host') hostPage();
  else if (page === 'drive') drivePage();
  else if (page === 'events') eventsPage();
});
