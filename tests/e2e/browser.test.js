// A real page in headless chromium that talks to the launcher the way the service's
// pages do: socket.io over WebSocket and a JSONP script. Served from an allowed
// origin it gets its answers; the same page from another origin gets none.
'use strict';
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { describe, it, before, after } = require('node:test');
const { Launcher } = require('./support/launcher');
const { launchChromium } = require('./support/chromium');

const PAGE = `<!doctype html>
<html><head><meta charset="utf-8"><script src="/socket.io.js"></script></head>
<body><p id="socket">waiting</p><p id="jsonp">waiting</p>
<script>
  const port = new URLSearchParams(location.search).get('port');
  const show = (id, text) => { document.getElementById(id).textContent = text; };
  const socket = io('http://127.0.0.1:' + port, { transports: ['websocket'], reconnection: false, timeout: 8000 });
  socket.on('connected', () => socket.packet({ type: 2, data: ['ping'] }));
  socket.on('pong', (data) => { if (Array.isArray(data)) show('socket', 'pong:' + data[0]); });
  socket.on('connect_error', () => show('socket', 'refused'));
  window.launcherAnswer = (answer) => show('jsonp', 'answer:' + answer.result);
  const script = document.createElement('script');
  script.src = 'http://127.0.0.1:' + port + '/?callback=launcherAnswer&method=connect';
  script.onerror = () => show('jsonp', 'refused');
  document.body.appendChild(script);
  setTimeout(() => {
    for (const id of ['socket', 'jsonp'])
      if (document.getElementById(id).textContent === 'waiting') show(id, 'no answer');
  }, 6000);
</script></body></html>`;

function servePages() {
  const bundle = fs.readFileSync(path.join(path.dirname(require.resolve('socket.io-client')), '../dist/socket.io.js'));
  const server = http.createServer((req, res) => {
    if (req.url.startsWith('/page.html')) {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(PAGE);
    } else if (req.url === '/socket.io.js') {
      res.writeHead(200, { 'Content-Type': 'application/javascript' });
      res.end(bundle);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

describe('a page in chromium', { timeout: 120000 }, () => {
  let launcher;
  let pages;
  let browser;
  before(async () => {
    pages = await servePages();
    launcher = await Launcher.start({ origins: [`http://127.0.0.1:${pages.address().port}`] });
    browser = await launchChromium();
  });
  after(async () => {
    if (browser) await browser.close();
    if (pages) pages.close();
    if (launcher) await launcher.stop();
  });

  async function load(host) {
    const page = await browser.newPage();
    page.setDefaultTimeout(15000);
    await page.goto(`http://${host}:${pages.address().port}/page.html?port=${launcher.port}`);
    const settled = (id) => page.waitForFunction((i) => document.getElementById(i).textContent !== 'waiting', id);
    await Promise.all([settled('socket'), settled('jsonp')]);
    const result = { socket: await page.textContent('#socket'), jsonp: await page.textContent('#jsonp') };
    await page.close();
    return result;
  }

  it('from the allowed origin: socket.io answers the ping event and JSONP the connect call', async () => {
    assert.deepStrictEqual(await load('127.0.0.1'), { socket: 'pong:alive', jsonp: 'answer:connected' });
  });

  it('from another origin: neither answers', async () => {
    const result = await load('localhost');
    assert.strictEqual(result.socket, 'refused');
    assert.notStrictEqual(result.jsonp, 'answer:connected');
  });
});
