// The three roads driven through the demo page in headless chromium, one after the
// other, as a user would click them; then what each did, printed road by road.
'use strict';
const fs = require('fs');
const { launchChromium } = require('../tests/e2e/support/chromium');
const { sleep } = require('../tests/e2e/support/processes');
const { mib } = require('./RoadWatch');

const ROAD_TIMEOUT_MS = { download: 240000, upload: 240000, stream: 120000 };
const PROGRESS_EVERY_MS = 2000;

async function driveRoad(page, road, watch, say) {
  const begun = Date.now();
  await page.click(`#${road} button`);
  let lastLine = 0;
  for (;;) {
    const figure = watch.progress()[road];
    const answer = await page.getAttribute(`#${road}`, 'data-answer');
    if (answer && answer !== 'ok') return { ok: false, why: `the launcher answered ${answer}`, seconds: 0 };
    if (figure.state !== 'moving' && answer === 'ok') {
      const seconds = (Date.now() - begun) / 1000;
      return { ok: figure.state === 'done', why: figure.state === 'done' ? '' : 'the bytes differ', seconds, bytes: figure.total };
    }
    if (Date.now() - begun > ROAD_TIMEOUT_MS[road]) {
      return { ok: false, why: `not arrived within ${ROAD_TIMEOUT_MS[road] / 1000} s (${figure.text})`, seconds: 0 };
    }
    if (Date.now() - lastLine >= PROGRESS_EVERY_MS && figure.done > 0 && figure.done < figure.total) {
      lastLine = Date.now();
      say(`  ${road}: ${figure.text} (${Math.floor((100 * figure.done) / figure.total)}%)`);
    }
    await sleep(100);
  }
}

function report(road, outcome, watch, asked, env, service) {
  const lines = [];
  const result = watch.results[road];
  lines.push(`${road}: ${outcome.ok ? 'succeeded' : `FAILED: ${outcome.why}`}`);
  lines.push(`  asked: ${asked}`);
  if (road === 'download' && result) {
    for (const f of result.files) lines.push(`  ${f.name}  ${f.size} bytes  ${f.same ? 'byte-identical' : 'DIFFERS'}`);
  }
  if (road === 'upload' && result) {
    for (const f of result.stored) lines.push(`  ${f.from} -> storage ${f.name}  ${f.size} bytes  ${f.same ? 'byte-identical' : 'DIFFERS'}`);
    lines.push(`  the storage server holds: ${Object.entries(result.held).map(([n, s]) => `${n} (${s} bytes)`).join(', ')}`);
  }
  if (road === 'stream' && result) {
    lines.push(`  the player was given ${result.url}`);
    lines.push(`  ffprobe: duration ${result.duration} s, streams: ${result.streams.join(', ')}`);
    lines.push(`  relayed ${result.size} bytes, ${result.same ? 'byte-identical to the movie' : 'DIFFERENT from the movie'}`);
  }
  if (outcome.ok) {
    lines.push(`  time ${outcome.seconds.toFixed(2)} s, ${mib(outcome.bytes / outcome.seconds)}/s`);
  }
  if (!outcome.ok) {
    const log = fs.existsSync(env.VELLICORE_UPDATER_LOG) ? fs.readFileSync(env.VELLICORE_UPDATER_LOG, 'utf8') : '';
    lines.push('  the Updater\'s log:', ...log.trim().split('\n').map((l) => `    ${l}`));
    lines.push('  the web API was asked:', ...service.webApi.requestLines().map((l) => `    ${l}`));
    lines.push('  the FTP storage heard:', ...service.ftp.protocolLog().trim().split('\n').slice(-12).map((l) => `    ${l}`));
  }
  return lines;
}

// True when all three roads succeeded.
async function driveRoads({ pageUrl, watch, roads, service, env, say }) {
  const browser = await launchChromium();
  const outcomes = {};
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(20000);
    await page.goto(pageUrl);
    await page.waitForSelector('#launcher[data-state="connected"]');
    say('headless chromium opened the demo page; it is connected to the launcher');
    for (const road of ['download', 'upload', 'stream']) {
      say(`${road}: clicking "${await page.textContent(`#${road} button`)}"`);
      outcomes[road] = await driveRoad(page, road, watch, say);
    }
  } finally {
    await browser.close();
  }
  console.log('');
  for (const road of Object.keys(outcomes)) {
    for (const line of report(road, outcomes[road], watch, roads.list.find((r) => r.id === road).asked, env, service)) console.log(line);
  }
  const ok = Object.values(outcomes).length === 3 && Object.values(outcomes).every((o) => o.ok);
  console.log(ok ? '\nrun: the three roads succeeded' : '\nrun: a road failed');
  return ok;
}

module.exports = { driveRoads };
