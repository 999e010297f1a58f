// The pages' JSONP calls and the Updater's POST of a result, with curl: the answer's
// form, and who is refused (a foreign Host, Origin or Referer, a callback that is
// not a script name).
'use strict';
const assert = require('assert');
const { describe, it, before, after } = require('node:test');
const { Launcher } = require('./support/launcher');
const { curl, jsonp } = require('./support/curl');
const { PageSocket, answerOf } = require('./support/socket');

const PAGE_ORIGIN = 'http://pages.vellicore.test';
// An answer that is withheld leaves the connection open: wait this long for one.
const REFUSED_WAIT_MS = 2000;

describe('JSONP calls and the result POST', { timeout: 120000 }, () => {
  let launcher;
  before(async () => {
    launcher = await Launcher.start({ origins: [PAGE_ORIGIN] });
  });
  after(async () => {
    if (launcher) await launcher.stop();
  });

  it('answers connect with a script that calls the callback', async () => {
    for (const callback of ['cb', 'jQuery1_2', 'a.b._0']) {
      const reply = await jsonp(launcher, { callback, method: 'connect' });
      assert.strictEqual(reply.status, 200, reply.error);
      assert.strictEqual(reply.body.trimEnd(), `${callback}({"result":"connected"})`);
      assert.strictEqual(Number(reply.headers['content-length']), Buffer.byteLength(reply.body, 'latin1'));
      assert.match(reply.headers['content-type'] || '', /^application\/javascript/);
      assert.strictEqual(reply.headers['x-content-type-options'], 'nosniff');
    }
  });

  it('serves requests from allowed pages and local programs, and no script to anyone else', async () => {
    const url = (callback = 'cb') => `${launcher.origin}/?callback=${callback}&method=connect`;
    const served = [
      [],
      ['-H', `Origin: ${PAGE_ORIGIN}`],
      ['-H', `Referer: ${PAGE_ORIGIN}/board/view.html?no=1`],
      ['-H', `Host: localhost:${launcher.port}`],
    ];
    const refused = [
      ['-H', 'Origin: http://evil.example'],
      ['-H', 'Referer: http://evil.example/page.html'],
      ['-H', `Origin: ${PAGE_ORIGIN}`, '-H', 'Referer: http://evil.example/'],
      ['-H', `Host: rebound.example:${launcher.port}`],
      ['-H', 'Host: 127.0.0.1:1'],
    ];
    const badCallbacks = ['alert(1)//', 'a..b', '1a', 'a-b', 'a%20b', encodeURIComponent('x<script>')];

    const servedReplies = await Promise.all(served.map((args) => curl([...args, url()])));
    servedReplies.forEach((reply, i) => {
      assert.strictEqual(reply.body.trimEnd(), 'cb({"result":"connected"})', `served[${i}]: ${reply.error || ''}`);
    });
    const refusedReplies = await Promise.all([
      ...refused.map((args) => curl([...args, url()], { timeoutMs: REFUSED_WAIT_MS })),
      ...badCallbacks.map((cb) => curl([url(cb)], { timeoutMs: REFUSED_WAIT_MS })),
    ]);
    refusedReplies.forEach((reply, i) => {
      assert.ok(reply.status !== 200, `refused[${i}] got a 200 answer: ${reply.body}`);
      assert.doesNotMatch(reply.body, /connected/, `refused[${i}]`);
    });
  });

  it('hands a POSTed upload-list result to the asking page, else to the newest one', async () => {
    const older = await PageSocket.connect(launcher.port, { origin: PAGE_ORIGIN });
    const newer = await PageSocket.connect(launcher.port, { origin: PAGE_ORIGIN });
    const reply = await curl(['--data-binary', 'id=2147483647&result=done', `${launcher.origin}/_filelist`]);
    assert.strictEqual(reply.status, 200, reply.error);
    assert.strictEqual(reply.body.trimEnd(), 'OK');
    assert.deepStrictEqual(answerOf(await newer.next('upload_list_result')), { result: 'done' });
    await assert.rejects(older.next('upload_list_result', 500), /no "upload_list_result"/);

    const foreign = await curl(
      ['-H', 'Origin: http://evil.example', '--data-binary', 'id=1&result=forged', `${launcher.origin}/_filelist`],
      { timeoutMs: REFUSED_WAIT_MS },
    );
    assert.notStrictEqual(foreign.status, 200);
    await assert.rejects(newer.next('upload_list_result', 500), /no "upload_list_result"/);
    older.close();
    newer.close();
  });
});
