// What a download road needs besides the launcher, vsftpd and the web-API stand-in: the
// stand-in's routes for a board of files, and the download client's configuration and
// settings in the launcher's tree (automatic transfer, closing at the run's end).
'use strict';
const path = require('path');

// files: [{no, name, path, size}], each stored at the FTP root as `store<no>`.
function boardRoutes(files, ftpPort) {
  const list = files.map((f) => ({
    file_no: String(f.no), file_name: f.name, file_path: f.path, file_hash: `hash${f.no}`,
    storage_path: `store/${f.no}`, file_size: String(f.size), filter_hash: '', price: '100',
  }));
  return {
    '/api/client/auth_login.php': { json: { result: 'true', user_no: '31' } },
    '/api/client/download_list.php': { json: { result: 'true', title: '강의', pay_date: '2024-05-01', list } },
    '/api/client/download_info.php': {
      json: { result: 'true', err_code: '4', ftp_ip: '127.0.0.1', ftp_port: String(ftpPort) },
    },
  };
}

// Writes the client's configuration and settings; returns its downloads folder.
function prepareDownloadUser(launcher, webApi, { multiDownloadCount = 2 } = {}) {
  const tree = launcher.tree;
  tree.folder('config', 0o700);
  tree.privateFile('config/client.conf', [
    `web_api_host=${webApi.host}`, `web_api_ca_file=${webApi.caFile}`, 'storage_ftp_user=anonymous',
    'storage_ftp_password=anything', 'filter_token=TOKEN-0123456789-abcdefgh', 'filter_key=0123456789abcdef', '',
  ].join('\n'));
  const downloads = tree.folder('downloads', 0o755);
  tree.folder('desktop', 0o755);
  tree.folder('config/settings', 0o700);
  tree.privateFile('config/settings/Software%5Cvellicore.json', JSON.stringify({
    rPathBasic: downloads, strDownWebDrive: path.join(tree.root, 'desktop'), showFileCheckDlg: 0,
    MultiDownloadCount: multiDownloadCount, rDownAutoTrnas: 1, rDownEndAutoClose: 1, rFirstStart: 1,
  }));
  return downloads;
}

module.exports = { boardRoutes, prepareDownloadUser };
