// The pages' encipherment of a request, written here apart from the launcher's code:
// e_data = Base64(RC4(key, JSON text)), and hexadecimal of that for JSONP.
'use strict';

function rc4(key, data) {
  const s = Array.from({ length: 256 }, (_, i) => i);
  for (let i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % key.length]) & 255;
    [s[i], s[j]] = [s[j], s[i]];
  }
  const out = Buffer.alloc(data.length);
  for (let n = 0, i = 0, j = 0; n < data.length; ++n) {
    i = (i + 1) & 255;
    j = (j + s[i]) & 255;
    [s[i], s[j]] = [s[j], s[i]];
    out[n] = data[n] ^ s[(s[i] + s[j]) & 255];
  }
  return out;
}

// `plain` is an object (written as JSON) or a text taken as it is.
function encipher(key, plain, { hex = false } = {}) {
  const text = typeof plain === 'string' ? plain : JSON.stringify(plain);
  const base64 = rc4(Buffer.from(key), Buffer.from(text, 'utf8')).toString('base64');
  return hex ? Buffer.from(base64, 'latin1').toString('hex') : base64;
}

const hexText = (text) => Buffer.from(text, 'utf8').toString('hex');

module.exports = { rc4, encipher, hexText };
