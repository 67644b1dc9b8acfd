#pragma once

// The chooser a page's file field opens. The engine's own chooser filters
// only by the media types a field names and drops its file extensions
// (accept=".json,.csv,.ics" would show every file); this one asks the page
// for the field's whole `accept` and offers a filter of those types, chosen
// at opening, beside one of all files. Runs on the window thread.

#include <webkit2/webkit2.h>

namespace quillora::framework {

// The view's "run-file-chooser" handler: takes the request and answers it
// once the user chose or cancelled.
gboolean run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer);

}  // namespace quillora::framework
