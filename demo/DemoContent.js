// What the stand-in service offers: a board of files to download (one large enough
// to show progress), a folder of the user's to upload, and a movie to stream. The
// bytes are made here on every run, fast and repeatable (AES-CTR over zeros).
'use strict';
const crypto = require('crypto');

const MiB = 1 << 20;

const DOWNLOAD_BOARD = {
  number: '3132',
  title: 'Vellicore demo board',
  files: [
    { no: 501, name: 'lecture 01.mp4', path: '/', size: 256 * MiB },
    { no: 502, name: 'notes.pdf', path: '/lecture/week 3/', size: 700 * 1024 + 5 },
    { no: 503, name: 'slides.zip', path: '/lecture/week 3/', size: 12 * MiB + 77 },
    { no: 504, name: 'readme.txt', path: '/', text: 'Files of the Vellicore demo board.\n' },
  ],
};

const UPLOAD_BOARD = {
  number: '77',
  title: 'My holiday',
  files: [
    { no: 101, name: 'clip.mp4', size: 40 * MiB + 123, category: 'movie' },
    { no: 102, name: 'photo.jpg', size: 3 * MiB + 9, category: '' },
    { no: 103, name: 'readme.txt', text: 'Uploaded by the Vellicore demo.\n', category: '' },
  ],
};

const MOVIE_SECONDS = 5;

// `size` bytes that depend only on `seed`.
function bytesOf(seed, size) {
  const key = crypto.createHash('sha256').update(String(seed)).digest().subarray(0, 16);
  const cipher = crypto.createCipheriv('aes-128-ctr', key, Buffer.alloc(16));
  return cipher.update(Buffer.alloc(size));
}

function contentOf(file, seed) {
  return file.text !== undefined ? Buffer.from(file.text, 'utf8') : bytesOf(seed, file.size);
}

const md5 = (bytes) => crypto.createHash('md5').update(bytes).digest('hex');

module.exports = { DOWNLOAD_BOARD, UPLOAD_BOARD, MOVIE_SECONDS, MiB, contentOf, md5 };
