// The upload client's copy-filter check of one file: the content-filter library's
// upload test, its log to the copy-filter log, and the report of its first finding
// to the service, turned into one result code for the upload dialog. Runs on the
// filtering queue's thread and keeps nothing between calls.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/filter/FilterLibrary.h"
#include "foundation/webapi/HttpsPostRequest.h"
#include "foundation/MapEx.h"
#include "foundation/webapi/WebApiSettings.h"

// Result codes of CheckUploadCopySift.
enum : int {
  UPLOAD_SIFT_TEST_FAILED = 0,    // the library's test failed (or the library is not bound)
  UPLOAD_SIFT_ALLOWED = 1,        // reported and not refused, or nothing found
  UPLOAD_SIFT_TEST_18 = 2,        // the library answered 18
  UPLOAD_SIFT_REFUSED = 5,        // the service's reply said "2", "3" or "4"
  UPLOAD_SIFT_SEVERAL_KIND_1 = 6, // more than one finding of kind 1
  UPLOAD_SIFT_KIND_2 = 7,         // a finding of kind 2
  UPLOAD_SIFT_TEST_19 = 8,        // the library answered 19; only its log was sent
  UPLOAD_SIFT_BAD_REPLY = 9,      // the report failed or its reply was no JSON object
};

// Where a check runs: the library and the web API, with the stop of the check's owner.
struct UploadSiftContext {
  const CFilterLibrary& library;
  const WebApiSettings& settings;
  const HttpsCancel* cancel = nullptr;
};

// Checks the file at `localPath` for the user `userId` under the service's file number.
int CheckUploadCopySift(const UploadSiftContext& context, const std::u16string& localPath,
                        const std::u16string& userId, int64_t fileNo);

// Form fields of the copy-filter reports: file_no and nFileGubun as decimal text.
void AddFileNoField(CFormMap& form, int64_t fileNo);
void AddFileKindField(CFormMap& form, int kind);
