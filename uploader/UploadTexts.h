// The texts the upload client shows for a refused list or file (an upload result
// code of the web API) and for a file the content filter stopped (a filter code).
#pragma once

#include <QString>
#include <cstdint>

// The text of an upload_list result or an upload_info err_code; the unknown-error
// text for a code outside 0..14. Codes 3, 4 and 5 have an empty text.
QString UploadResultText(int32_t code);

// The text of a filter code: empty for 1 (passed) and 4; codes outside 0..8 show the
// text of 0 (the check failed); 8 has none, it opens the blocked-content notice.
QString FilterResultText(int32_t code);
