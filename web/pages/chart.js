'use strict';
// The drive page's history chart. Loaded before app.js, whose helpers (el, pad, dayText,
// timeText) it calls when it draws.

const HEALTH_COLOUR = '#1f5fbf';
const TEMPERATURE_COLOUR = '#c05010';
const WARNING_COLOUR = '#d4a000';
const CRITICAL_COLOUR = '#c02020';

// Both series over one time axis: health on a 0 to 100 scale at the left, temperature
// on its own scale at the right; gridlines, the drive's limits as dashed lines. Drawn
// for the canvas's size on the screen, so that a phone gets legible text.
function drawChart(canvas, history, limits, cursor) {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(280, Math.round(canvas.clientWidth)), height = Math.max(200, Math.round(canvas.clientHeight));
  if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const context = canvas.getContext('2d');
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  const narrow = width < 500;
  const left = narrow ? 34 : 44, right = width - (narrow ? 34 : 44), top = 12, bottom = height - 28;
  context.clearRect(0, 0, width, height);
  const health = history.health_percent.map(p => [Date.parse(p.time), p.value]);
  const temperature = history.temperature_celsius.map(p => [Date.parse(p.time), p.value]);
  const all = health.concat(temperature);
  canvas.dataset.points = String(health.length + temperature.length);
  context.font = '12px sans-serif';
  context.lineWidth = 1;
  if (!all.length) {
    context.strokeStyle = '#888';
    context.strokeRect(left, top, right - left, bottom - top);
    return null;
  }
  let t0 = Math.min(...all.map(p => p[0])), t1 = Math.max(...all.map(p => p[0]));
  if (t1 === t0) { t0 -= 3600000; t1 += 3600000; }
  // A temperature scale of round steps a little above the highest value and limit.
  const tMax = Math.ceil(Math.max(60, limits ? limits.temperature_critical_celsius : 0, ...temperature.map(p => p[1])) * 1.1 / 20) * 20;
  const x = t => left + (t - t0) / (t1 - t0) * (right - left);
  const yHealth = v => bottom - v / 100 * (bottom - top);
  const yTemperature = v => bottom - v / tMax * (bottom - top);

  context.strokeStyle = '#e2e2e2';
  context.fillStyle = '#333';
  for (let i = 0; i <= 4; ++i) {
    const y = Math.round(bottom - i / 4 * (bottom - top)) + 0.5;
    context.beginPath(); context.moveTo(left, y); context.lineTo(right, y); context.stroke();
    context.fillStyle = HEALTH_COLOUR;
    context.fillText(String(i * 25), 4, y + 4);
    context.fillStyle = TEMPERATURE_COLOUR;
    context.fillText(String(Math.round(i / 4 * tMax)), right + 5, y + 4);
  }
  const ticks = Math.max(2, Math.min(6, Math.floor((right - left) / 130)));
  const long = t1 - t0 > 2 * 86400000;
  context.fillStyle = '#333';
  for (let i = 0; i <= ticks; ++i) {
    const t = t0 + i / ticks * (t1 - t0);
    const px = Math.round(x(t)) + 0.5;
    context.strokeStyle = '#e2e2e2';
    context.beginPath(); context.moveTo(px, top); context.lineTo(px, bottom); context.stroke();
    const date = new Date(t);
    const label = long ? dayText(date) : pad(date.getMonth() + 1) + '-' + pad(date.getDate()) + ' ' + pad(date.getHours()) + ':' + pad(date.getMinutes());
    const w = context.measureText(label).width;
    context.fillText(label, Math.min(Math.max(px - w / 2, 0), width - w), height - 10);
  }
  context.strokeStyle = '#888';
  context.strokeRect(left + 0.5, top + 0.5, right - left, bottom - top);

  // Health limits are named at the left, beside their scale, temperature limits at the right.
  const limit = (at, colour, text, dash, atRight) => {
    const y = Math.round(at);
    context.save();
    context.strokeStyle = colour;
    context.setLineDash(dash);
    context.lineWidth = 2;
    context.beginPath(); context.moveTo(left, y); context.lineTo(right, y); context.stroke();
    context.restore();
    context.fillStyle = colour;
    context.fillText(text, atRight ? right - 4 - context.measureText(text).width : left + 4, y - 3);
  };
  if (limits) {
    limit(yHealth(limits.health_warning_percent), WARNING_COLOUR, 'health warning ' + limits.health_warning_percent + ' %', [6, 4]);
    limit(yHealth(limits.health_critical_percent), CRITICAL_COLOUR, 'health critical ' + limits.health_critical_percent + ' %', [6, 4]);
    limit(yTemperature(limits.temperature_warning_celsius), WARNING_COLOUR, 'temperature warning ' + limits.temperature_warning_celsius + ' °C', [2, 3], true);
    limit(yTemperature(limits.temperature_critical_celsius), CRITICAL_COLOUR, 'temperature critical ' + limits.temperature_critical_celsius + ' °C', [2, 3], true);
  }
  const series = (points, y, colour) => {
    if (!points.length) return;
    context.strokeStyle = colour;
    context.fillStyle = colour;
    context.lineWidth = 2;
    context.beginPath();
    points.forEach(([t, v], i) => { if (i === 0) context.moveTo(x(t), y(v)); else context.lineTo(x(t), y(v)); });
    context.stroke();
    for (const [t, v] of points) context.fillRect(Math.round(x(t)) - 2, Math.round(y(v)) - 2, 5, 5);
  };
  series(health, yHealth, HEALTH_COLOUR);
  series(temperature, yTemperature, TEMPERATURE_COLOUR);
  if (cursor !== undefined && cursor !== null) {
    context.strokeStyle = '#555';
    context.lineWidth = 1;
    const px = Math.round(x(cursor)) + 0.5;
    context.beginPath(); context.moveTo(px, top); context.lineTo(px, bottom); context.stroke();
  }
  return { x, left, right, times: [...new Set(all.map(p => p[0]))].sort((a, b) => a - b), health, temperature };
}

// Values at the time nearest the pointer, in a box beside it.
function chartHover(canvas, tip, state) {
  const move = event => {
    const drawn = state.drawn;
    if (!drawn || !drawn.times.length) return;
    const box = canvas.getBoundingClientRect();
    const px = event.clientX - box.left;
    let best = drawn.times[0];
    for (const t of drawn.times) if (Math.abs(drawn.x(t) - px) < Math.abs(drawn.x(best) - px)) best = t;
    const at = points => { const p = points.find(q => q[0] === best); return p ? p[1] : null; };
    const health = at(drawn.health), temperature = at(drawn.temperature);
    const lines = [timeText(new Date(best).toISOString())];
    if (health !== null) lines.push('Health ' + health + ' %');
    if (temperature !== null) lines.push('Temperature ' + temperature + ' °C');
    tip.replaceChildren(...lines.map(line => el('div', line)));
    tip.hidden = false;
    const left = Math.min(drawn.x(best) + 12, box.width - tip.offsetWidth - 4);
    tip.style.left = Math.max(0, left) + 'px';
    tip.style.top = '8px';
    state.cursor = best;
    state.redraw();
  };
  canvas.addEventListener('pointermove', move);
  canvas.addEventListener('pointerdown', move);
  canvas.addEventListener('pointerleave', () => { tip.hidden = true; state.cursor = null; state.redraw(); });
}
