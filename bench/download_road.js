// The whole download road against curl, in one run: a board of five files (1 GiB in
// all) asked for by a page's JSONP start_down, through the launcher, the Updater
// stand-in, the real download client (offscreen, five at once, automatic transfer and
// close) and its worker processes, from a local vsftpd; beside `curl --parallel
// --parallel-max 5` of the same files from the same server. Each side's time runs
// from the request's sending (curl's start) until every file holds its last byte; the
// two alternate who goes first, best of the rounds; every run's files are checked
// byte for byte. The peers
// are the end-to-end tests' own. vsftpd runs only as root, so elsewhere it is skipped.
// Usage: node download_road.js PROGRAMS_DIR [ROUNDS (3)]
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { execFile, execFileSync } = require('child_process');
const support = path.join(__dirname, '..', 'tests', 'e2e', 'support');
const { Launcher } = require(path.join(support, 'launcher'));
const { Vsftpd } = require(path.join(support, 'vsftpd'));
const { WebApi } = require(path.join(support, 'webApi'));
const { sleep, machineLock } = require(path.join(support, 'processes'));
const { jsonp } = require(path.join(support, 'curl'));
const { runningClients } = require(path.join(support, 'fakeClient'));
const { encipher, hexText } = require(path.join(support, 'edata'));
const { boardRoutes, prepareDownloadUser } = require(path.join(support, 'downloadBoard'));
const { reportRow, reportWithout } = require('./benchRow');

const ROW = {
  what: '5-file 1 GiB board, page to disk (launcher, Updater, client, 5 workers)',
  anchor: 'curl --parallel-max 5',
  higherIsBetter: true,
  goal: 1.0,
};
const MiB = 1024 * 1024;
const FILES = [256, 240, 208, 176, 144].map((mib, i) => ({
  no: 601 + i, name: `part ${i + 1}.bin`, path: '/', size: mib * MiB,
}));
const TOTAL = FILES.reduce((sum, f) => sum + f.size, 0);
const PAGE_ORIGIN = 'http://pages.vellicore.test';
const RUN_LIMIT_MS = 300000;
const CLOSE_LIMIT_MS = 60000;
const OTHER_CLIENT_LIMIT_MS = 120000;

const [programs, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText || 3);
if (!programs || !(rounds >= 1)) {
  console.error('usage: node download_road.js PROGRAMS_DIR [ROUNDS (3)]');
  process.exit(2);
}

const sizeOf = (file) => {
  try {
    return fs.statSync(file).size;
  } catch (e) {
    return -1;
  }
};

const sameBytes = (a, b) => {
  try {
    execFileSync('cmp', ['-s', a, b]);
    return true;
  } catch (e) {
    return false;
  }
};

function removeAll(files) {
  for (const f of files) fs.rmSync(f, { force: true });
}

// Waits until each of `files` holds its last byte: the seconds from `start`
// (performance.now()), and when the first byte and each file's last arrived (ms).
// `failure()` names a reason to stop waiting early.
async function lastByte(files, start, failure = () => null) {
  const marks = { firstByte: 0, files: [] };
  const deadline = start + RUN_LIMIT_MS;
  for (;;) {
    const sizes = files.map(sizeOf);
    const now = performance.now();
    if (!marks.firstByte && sizes.some((s) => s > 0)) marks.firstByte = now - start;
    sizes.forEach((s, i) => {
      if (s === FILES[i].size && !marks.files[i]) marks.files[i] = now - start;
    });
    if (sizes.every((s, i) => s === FILES[i].size)) return { ok: true, seconds: (now - start) / 1000, marks };
    const why = failure();
    if (why) return { ok: false, why };
    if (now > deadline || sizes.some((s, i) => s > FILES[i].size)) {
      return { ok: false, why: `the files did not land: sizes ${sizes.join(', ')}` };
    }
    await sleep(2);
  }
}

class Road {
  constructor(ftp, webApi, launcher, downloads, curlFolder) {
    Object.assign(this, { ftp, webApi, launcher, downloads, curlFolder });
    this.sources = FILES.map((f) => path.join(ftp.root, `store${f.no}`));
    this.ours = FILES.map((f) => path.join(downloads, f.name));
    this.curls = FILES.map((f) => path.join(curlFolder, f.name));
  }

  // Milliseconds from `startWall` to each request the web-API stand-in received since,
  // by the name of its script ("auth_login 610").
  apiTimes(startWall) {
    const folder = this.webApi.records;
    if (!fs.existsSync(folder)) return [];
    return fs.readdirSync(folder).filter((n) => n.endsWith('.req'))
      .map((n) => ({ file: path.join(folder, n), at: fs.statSync(path.join(folder, n)).mtimeMs - startWall }))
      .filter((r) => r.at >= 0).sort((a, b) => a.at - b.at)
      .map((r) => {
        const line = fs.readFileSync(r.file, 'latin1').split('\r\n')[0];
        const script = (/\/api\/client\/(\w+)\.php/.exec(line) || [null, '?'])[1];
        const file = /[?&]file_no=(\d+)/.exec(line);
        return `${script}${file ? `(${file[1]})` : ''} ${r.at.toFixed(0)}`;
      });
  }

  clientEnds() {
    const log = fs.existsSync(this.launcher.updaterLog) ? fs.readFileSync(this.launcher.updaterLog, 'utf8') : '';
    return (log.match(/vellicore-downloader ended with exit code/g) || []).length;
  }

  // A download client of the launcher's user that is not ours (a demo run, say) would
  // take the request for itself: wait for it to end.
  async otherClientGone() {
    const mine = new RegExp(`uid ${this.launcher.uid} vellicore-downloader`);
    const deadline = Date.now() + OTHER_CLIENT_LIMIT_MS;
    while (mine.test(runningClients(['vellicore-downloader']))) {
      if (Date.now() > deadline) return false;
      await sleep(200);
    }
    return true;
  }

  // One page request to the last byte on disk; then the client closing by itself.
  async runOurs() {
    if (!(await this.otherClientGone())) {
      return { ok: false, why: `another download client of the same user runs: ${runningClients()}` };
    }
    removeAll(this.ours);
    execFileSync('sync');
    const endsBefore = this.clientEnds();
    const plain = { user_id: 'bench', user_pwd: 'bench pw', down_list: [hexText('4242')], my_purchase_idx: ['9'] };
    const data = { servicecode: 1, e_data: encipher(this.launcher.cipherKey, plain, { hex: true }) };
    const startWall = Date.now();
    const start = performance.now();
    const answered = jsonp(this.launcher, { callback: 'cb', method: 'start_down', data },
      ['-H', `Referer: ${PAGE_ORIGIN}/board/view.html`], 20000).then((reply) => ({ reply, at: performance.now() }));
    const landed = await lastByte(this.ours, start);
    if (!landed.ok) return landed;
    const { seconds, marks } = landed;
    const { reply, at } = await answered;
    if (reply.body.trimEnd() !== 'cb({"result":"ok"})') return { ok: false, why: `start_down: ${reply.body || reply.error}` };
    marks.answered = at - start;
    marks.api = this.apiTimes(startWall);
    const closing = Date.now() + CLOSE_LIMIT_MS;
    while (this.clientEnds() === endsBefore && Date.now() < closing) await sleep(50);
    if (this.clientEnds() === endsBefore) return { ok: false, why: 'the client did not close at the run\'s end' };
    const intact = this.sources.every((s, i) => sameBytes(s, this.ours[i]));
    removeAll(this.ours);
    return intact ? { ok: true, seconds, marks } : { ok: false, why: 'a file differs from its source' };
  }

  async runCurl() {
    removeAll(this.curls);
    execFileSync('sync');
    const args = ['-sS', '--parallel', '--parallel-max', '5', '--user', 'anonymous:bench'];
    FILES.forEach((f, i) => args.push('-o', this.curls[i], `ftp://127.0.0.1:${this.ftp.port}/store${f.no}`));
    const start = performance.now();
    let failed = null;
    const exited = new Promise((resolve) => {
      execFile('curl', args, { timeout: RUN_LIMIT_MS }, (error, stdout, stderr) => {
        if (error) failed = `curl: ${stderr || error}`;
        resolve();
      });
    });
    const landed = await lastByte(this.curls, start, () => failed);
    await exited;
    const intact = landed.ok && !failed && this.sources.every((s, i) => sameBytes(s, this.curls[i]));
    removeAll(this.curls);
    if (intact) return { ok: true, seconds: landed.seconds };
    return { ok: false, why: failed || landed.why || 'a file differs from its source' };
  }
}

// What the benchmark started, the last first: ended on its way out, also by a signal.
const stops = [];
async function stopAll() {
  while (stops.length) {
    try {
      await stops.shift()();
    } catch (error) {
      console.error(`download_road: ${error.message.split('\n')[0]}`);
    }
  }
}
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.once(signal, () => {
    console.error(`download_road: ${signal}, stopping`);
    stopAll().finally(() => process.exit(1));
  });
}

const mbs = (r) => `${(TOTAL / 1e6 / r.seconds).toFixed(0)} MB/s`;

async function bench(road) {
  const best = { ours: null, curl: null };
  for (let round = 0; round < rounds; ++round) {
    for (let turn = 0; turn < 2; ++turn) {
      const ours = (turn + round) % 2 === 1;  // alternate who goes first
      const r = ours ? await road.runOurs() : await road.runCurl();
      if (!r.ok) throw new Error(`${ours ? 'ours' : 'curl'}, round ${round + 1}: ${r.why}`);
      const side = ours ? 'ours' : 'curl';
      console.log(`  round ${round + 1} ${side.padEnd(4)} ${r.seconds.toFixed(3)} s  ${mbs(r)}`);
      // Where our time goes, in ms from the request's sending.
      if (r.marks) {
        console.log(`    start_down answered ${r.marks.answered.toFixed(0)}; web API ${r.marks.api.join(', ')}; `
          + `first byte ${r.marks.firstByte.toFixed(0)}; files done ${r.marks.files.map((t) => t.toFixed(0)).join(', ')}`);
      }
      if (!best[side] || r.seconds < best[side].seconds) best[side] = r;
    }
  }
  return best;
}

(async () => {
  const why = Vsftpd.unavailable();
  if (why) {
    console.log(`download_road: skipped (${why})`);
    reportWithout(ROW, `skipped: ${why}`);
    return;
  }
  try {
    // Launchers watch every process of their user under the client names.
    stops.unshift(await machineLock('client-processes', 300000));
    const ftp = await Vsftpd.start();
    stops.unshift(() => ftp.stop());
    FILES.forEach((f) => ftp.put(`store${f.no}`, crypto.randomBytes(f.size)));
    const webApi = await WebApi.start(boardRoutes(FILES, ftp.port));
    stops.unshift(() => webApi.stop());
    const launcher = await Launcher.start({
      origins: [PAGE_ORIGIN],
      clients: programs,
      env: { VELLICORE_PROGRAM_FILES: programs, QT_QPA_PLATFORM: 'offscreen' },
    });
    stops.unshift(() => launcher.stop());
    const downloads = prepareDownloadUser(launcher, webApi, { multiDownloadCount: 5 });
    const curlFolder = launcher.tree.folder('curl', 0o755);
    console.log(`board: ${FILES.length} files, ${TOTAL / MiB} MiB in all, from vsftpd on 127.0.0.1 into `
      + `${launcher.tree.root}; ${rounds} rounds, best shown`);
    const best = await bench(new Road(ftp, webApi, launcher, downloads, curlFolder));
    const ratio = best.curl.seconds / best.ours.seconds;
    console.log(`  best curl ${best.curl.seconds.toFixed(3)} s  ${mbs(best.curl)}`);
    console.log(`  best ours ${best.ours.seconds.toFixed(3)} s  ${mbs(best.ours)}`);
    console.log(`  throughput ours/curl ${ratio.toFixed(3)} (goal >= 1.0): ${ratio >= 1 ? 'met' : 'NOT met'}`);
    reportRow(ROW, mbs(best.ours), mbs(best.curl), ratio);
  } catch (error) {
    console.error(`download_road: ${error.message}`);
    reportWithout(ROW, `FAILED: ${error.message.split('\n')[0]}`);
    process.exitCode = 1;
  } finally {
    await stopAll();
  }
})();
