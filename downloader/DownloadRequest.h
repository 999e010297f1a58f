// Reads a download request: the JSON text that the launcher leaves in the request
// file or a program sends by WM_COPYDATA,
//   {"board_idx":["<board>",...],"purchase_idx":["<purchase>",...]}
// into the pairs of board and purchase number to ask the web API for, in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct DownloadRequestPair {
  std::u16string board;
  std::u16string purchase;  // empty when the request names fewer purchases than boards
};

enum class RequestParse {
  kGood,
  kEmpty,  // no text before the first NUL: nothing to do
  kBad,    // not a JSON object: ignored
};

// The text ends at its first NUL. Elements that are numbers read as their decimal
// text, elements of any other type but text as empty. A request without a
// "board_idx" array is good and names no pair.
RequestParse ParseDownloadRequest(std::string_view bytes, std::vector<DownloadRequestPair>& pairs);
