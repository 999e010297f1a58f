// POST /_filelist: the Updater hands in the answer to a page's upload_list request
// ("id=<serial>&result=<text>"). The poster is answered OK; the page that asked
// (by serial, else the newest socket.io page) gets the event upload_list_result,
// when the poster may answer that page's user (LocalUser.h).
#pragma once

#include <string_view>

class CCommunication;
class WebUserRef;

void HandleFileListResult(CCommunication& hub, std::string_view body, WebUserRef& poster);
