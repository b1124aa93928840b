/*
 * Supplies the HTML, style and script that the upload server sends in answer to a GET whose path
 * carries its token. The script takes that token from `location.pathname`, so one fixed text
 * serves every server and holds no secret itself. A choice of files becomes a chain of promises,
 * each link giving one file a row in the list and trying it until the server's answer marks the
 * row sent or failed.
 */
#include "library/PhoneUploadServer.h"

namespace ombrel {

// The page a phone's browser gets: one self-contained document that posts each chosen file's
// own bytes, one after another, to this page's path followed by "/upload?name=...".
const QString& PhoneUploadServer::page()
{
    // `send` handles a rejected fetch itself, so one failed file doesn't stop those after it. A
    // 503 is retried up to 30 attempts in all, waiting the `Retry-After` seconds, or 2 when that
    // header gives no usable number. Names are percent-encoded, since a "&" or "#" would otherwise
    // cut the query short, and shown through `textContent`, so markup in a name stays text.
    // Clearing `input.value` at the end lets the same file be chosen again, which would otherwise
    // raise no change event.
    static const QString html = QStringLiteral(R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Send to Ombrel Capture</title>
<style>
  body { margin: 0; background: #0b0d14; color: #f2f5fa;
         font: 17px -apple-system, system-ui, "Segoe UI", Roboto, sans-serif;
         padding: 32px 20px; text-align: center; }
  .orb { width: 84px; height: 84px; border-radius: 50%; margin: 0 auto;
         background: radial-gradient(circle at 35% 30%, #ffffff 0%, #6e8cff 46%, #4566e6 92%); }
  h1 { font-size: 26px; margin: 18px 0 6px; }
  p { color: #abb3c7; margin: 0 0 26px; }
  label { display: block; padding: 18px; border-radius: 12px; background: #6e8cff;
          color: #0b0d14; font-weight: 600; font-size: 19px;
          box-shadow: 0 0 18px rgba(110,140,255,.45); cursor: pointer; }
  input { display: none; }
  ul { list-style: none; padding: 0; margin: 24px 0 0; text-align: left; }
  li { padding: 12px 14px; background: #161b29; border-radius: 10px; margin-bottom: 8px;
       word-break: break-all; }
  li.sent { color: #40d49c; }
  li.failed { color: #ff6b73; }
</style>
</head>
<body>
<div class="orb"></div>
<h1>Send to your computer</h1>
<p>Pick photos or files. They go straight to Ombrel Capture over your Wi-Fi.</p>
<label for="files">Choose Photos or Files</label>
<input id="files" type="file" multiple>
<ul id="list"></ul>
<script>
(function () {
  var input = document.getElementById('files');
  var list = document.getElementById('list');
  function send(file) {
    var row = document.createElement('li');
    row.textContent = file.name + ': sending\u2026';
    list.insertBefore(row, list.firstChild);
    var url = location.pathname + '/upload?name=' + encodeURIComponent(file.name);
    // A busy computer answers 503 with the seconds to wait: the file is sent again then.
    function attempt(tries) {
      return fetch(url, { method: 'POST', body: file }).then(function (response) {
        if (response.status === 503 && tries < 30) {
          var wait = parseInt(response.headers.get('Retry-After'), 10) || 2;
          row.textContent = file.name + ': waiting\u2026';
          return new Promise(function (done) { setTimeout(done, wait * 1000); })
            .then(function () { return attempt(tries + 1); });
        }
        var ok = response.status >= 200 && response.status < 300;
        row.textContent = file.name + (ok ? ': sent' : ': failed');
        row.className = ok ? 'sent' : 'failed';
      }, function () {
        row.textContent = file.name + ': failed';
        row.className = 'failed';
      });
    }
    return attempt(1);
  }
  input.addEventListener('change', function () {
    var files = Array.prototype.slice.call(input.files);
    var chain = Promise.resolve();
    files.forEach(function (file) { chain = chain.then(function () { return send(file); }); });
    chain.then(function () { input.value = ''; });
  });
})();
</script>
</body>
</html>
)HTML");
    // The reference stays valid until the program ends, as the string is a function static built
    // on the first call.
    return html;
}

} // namespace ombrel
