// A page's socket.io connection to the launcher, with the pages' own client library
// (socket.io-client 2.5.0 over WebSocket): the handshake and its origin check, the
// engine.io ping, and the events that answer at once.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { describe, it, before, after } = require('node:test');
const WebSocket = require('ws');
const { Launcher } = require('./support/launcher');
const { PageSocket, answerOf } = require('./support/socket');
const { within } = require('./support/processes');

const PAGE_ORIGIN = 'http://pages.vellicore.test';

describe('socket.io connection of a page', { timeout: 120000 }, () => {
  let launcher;
  before(async () => {
    launcher = await Launcher.start({ origins: [PAGE_ORIGIN] });
  });
  after(async () => {
    if (launcher) await launcher.stop();
  });

  it('connects from an allowed origin and from a local program, and gets "connected"', async () => {
    for (const origin of [PAGE_ORIGIN, undefined]) {
      const page = await PageSocket.connect(launcher.port, { origin });
      assert.deepStrictEqual(answerOf(page.connected), { connect: 'ok' });
      page.close();
    }
  });

  it('refuses the upgrade from an origin that is not allowed, or names the launcher wrongly', async () => {
    const attempts = [
      { origin: 'http://evil.example' },
      { origin: `${PAGE_ORIGIN}.evil.example` },
      { origin: 'null' },
      { origin: 'x'.repeat(120) },
      { host: 'rebound.example:' + launcher.port },
    ];
    for (const attempt of attempts) {
      const status = await upgradeStatus(launcher.port, attempt);
      assert.ok(status >= 400 && status < 500, `${JSON.stringify(attempt).slice(0, 60)}: got ${status}`);
    }
    assert.strictEqual(await upgradeStatus(launcher.port, { origin: PAGE_ORIGIN }), 101);
  });

  it('answers the engine.io ping "2" with "3" and the ping event with pong "alive"', async () => {
    const page = await PageSocket.connect(launcher.port, { origin: PAGE_ORIGIN });
    const ws = page.socket.io.engine.transport.ws;
    const pong = new Promise((resolve) => {
      const onMessage = (event) => {
        if (event.data === '3') {
          ws.removeEventListener('message', onMessage);
          resolve(event.data);
        }
      };
      ws.addEventListener('message', onMessage);
    });
    ws.send('2');
    assert.strictEqual(await withTimeout(pong, 5000, 'engine.io pong'), '3');

    page.emit('ping');
    assert.deepStrictEqual(await page.next('pong'), ['alive']);
    page.close();
  });

  it('counts message progress across pages: 10, then 20', async () => {
    const first = await PageSocket.connect(launcher.port, { origin: PAGE_ORIGIN });
    const second = await PageSocket.connect(launcher.port, { origin: PAGE_ORIGIN });
    first.emit('message', [{ userid: 'kim', context: 'hello' }]);
    assert.deepStrictEqual(await first.next('message'), ['kim님: hello']);
    assert.deepStrictEqual(answerOf(await first.next('progress')), { Index: '1', progress: '10' });
    second.emit('message', [{ userid: 'lee', context: 'again' }]);
    assert.deepStrictEqual(answerOf(await second.next('progress')), { Index: '1', progress: '20' });
    first.close();
    second.close();
  });

  it('answers down_path with the download folder of its user, made when missing', async () => {
    const page = await PageSocket.connect(launcher.port, { origin: PAGE_ORIGIN });
    page.emit('down_path', { servicecode: 1 });
    const answer = answerOf(await page.next('down_path'));
    const folder = path.join(launcher.tree.root, 'Downloads');
    assert.strictEqual(Buffer.from(answer.downpath, 'base64').toString('latin1'), folder);
    assert.ok(fs.statSync(folder).isDirectory());
    assert.strictEqual(fs.statSync(folder).uid, launcher.uid);
    page.close();
  });

  it('closes the connection on an event packet that is not a JSON array', async () => {
    const page = await PageSocket.connect(launcher.port, { origin: PAGE_ORIGIN });
    const closed = new Promise((resolve) => page.socket.on('disconnect', resolve));
    page.socket.io.engine.transport.ws.send('42{"not":"an array"}');
    await withTimeout(closed, 5000, 'disconnect');
    page.close();
  });
});

// The status of a raw WebSocket upgrade (101 when accepted).
function upgradeStatus(port, { origin, host }) {
  return new Promise((resolve, reject) => {
    const headers = host ? { Host: host } : {};
    const ws = new WebSocket(`ws://127.0.0.1:${port}/socket.io/?EIO=3&transport=websocket`, {
      headers,
      origin,
      handshakeTimeout: 5000,
    });
    ws.on('upgrade', () => {
      resolve(101);  // before the close below reports an error
      ws.terminate();
    });
    ws.on('unexpected-response', (req, res) => {
      req.destroy();
      resolve(res.statusCode);
    });
    ws.on('error', (error) => {
      // A connection closed without an answer counts as refused too.
      if (/socket hang up|ECONNRESET|closed before/i.test(error.message)) resolve(499);
      else reject(error);
    });
  });
}

async function withTimeout(promise, ms, what) {
  const missing = Symbol('missing');
  const value = await within(promise, ms, missing);
  if (value === missing) throw new Error(`no ${what} within ${ms} ms`);
  return value;
}
