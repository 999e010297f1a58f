/*
 * Runs the login job: posts id, pwd, mode and key as a form body, then sets LOGIN_FAILED when no
 * JSON object came back, LOGIN_REFUSED when "result" is not "true", else LOGIN_OK with user_no.
 */
#include "foundation/webapi/LoginJob.h"

#include "foundation/MapEx.h"
#include "foundation/webapi/WebApiPath.h"
#include "foundation/webapi/WebReply.h"

void AuthLogin(const WebJobContext& context, _LOGIN_INFO& block) {
  CFormMap form;
  form.AddW(u"id", block.id);
  form.AddW(u"pwd", block.pwd);
  form.AddW(u"mode", block.mode);
  form.AddW(u"key", block.key);

  Json::Value root;
  if (!FetchWebReply(context.settings, context.cancel, WebApiScriptPath("/auth_login.php"), form.BuildQuery(), root)) {
    block.result = LOGIN_FAILED;
    return;
  }
  if (!ReplySucceeded(root)) {
    block.result = LOGIN_REFUSED;
    return;
  }
  block.result = LOGIN_OK;
  block.user_no = LeadingInt64(ReplyWide(root, "user_no"));
}
