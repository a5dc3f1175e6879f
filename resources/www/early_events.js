// A classic script, so that it runs while the page is parsed: the shell raises the books it was
// handed as soon as the page has loaded, which WebKitGTK may report before the page's modules
// have run. Until a module takes the callback over (onNative in shared.js), its calls wait here.
(function () {
  "use strict";
  var native = (window.KivNative = window.KivNative || {});
  var waiting = (native.waitingCalls = native.waitingCalls || {});
  ["onFilesPicked"].forEach(function (name) {
    if (typeof native[name] === "function") return;
    waiting[name] = [];
    native[name] = function () {
      waiting[name].push(Array.prototype.slice.call(arguments));
    };
  });
})();
