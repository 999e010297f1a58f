// The upload road's peers for the end-to-end tests, from the tests' own fixtures: the
// web-API stand-in over HTTPS and a vsftpd with the storage login. Spoken to by lines
// of JSON on standard input and output:
//   out: {"web_host", "ca_file", "ftp_port", "ftp_dir"} once both answer
//   in:  the stand-in's routes (one line)   out: {"routes": true}
//   in:  end of input                       out: {"requests": [{"method", "path", "query"}], "ftp_log"}
// Everything it started is ended and removed before it exits.
#include <json/json.h>

#include <iostream>
#include <string>

#include "tests/fixtures/VsftpdServer.h"
#include "tests/fixtures/WebApiStandIn.h"

namespace {

void Say(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  std::cout << Json::writeString(builder, value) << std::endl;
}

int Fail(const std::string& why) {
  Json::Value error;
  error["error"] = why;
  Say(error);
  return 1;
}

}  // namespace

int main() {
  WebApiStandIn web;
  if (!web.Running()) return Fail(web.Error());
  VsftpdServer ftp({VsftpdLogin::kStorageAccount, 0});
  if (const std::string why = ftp.Start(); !why.empty()) return Fail(why);

  Json::Value ready;
  ready["web_host"] = web.Host();
  ready["ca_file"] = WebApiStandIn::CaFile();
  ready["ftp_port"] = ftp.Port();
  ready["ftp_dir"] = ftp.UploadDir().string();
  Say(ready);

  std::string line;
  if (std::getline(std::cin, line)) {
    Json::Value done;
    done["routes"] = web.SetRoutes(line);
    Say(done);
  }
  while (std::getline(std::cin, line)) {
  }

  Json::Value report;
  report["requests"] = Json::Value(Json::arrayValue);
  for (const RecordedRequest& request : web.Requests()) {
    Json::Value entry;
    entry["method"] = request.method;
    entry["path"] = request.path;
    entry["query"] = request.query;
    report["requests"].append(entry);
  }
  report["ftp_log"] = ftp.Log();
  Say(report);
  return 0;
}
