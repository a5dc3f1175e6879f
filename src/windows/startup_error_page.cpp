/*
 * Keeps the error page as one string with its styles inline, so showing it needs neither the
 * server nor a file. The button's location.reload() reaches the kernel because the loader shows
 * this page under the kernel's own address.
 */
#include "windows/startup_error_page.h"

namespace kiv {

const std::string& startupErrorPageHTML() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::string html = R"HTML(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>岚卷</title>
<style>
  html, body { height: 100%; }
  body {
    margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
    font-family: -apple-system,'PingFang SC'; background: #1e1f22; color: #dcdcdc;
  }
  .box { text-align: center; max-width: 420px; }
  h2 { font-weight: 600; }
  p { line-height: 1.7; color: #9a9a9a; }
  button {
    margin-top: 12px; padding: 8px 28px; border-radius: 8px; border: none;
    background: #4a89dc; color: #fff; font-size: 14px; cursor: pointer;
  }
</style>
</head>
<body>
<div class="box">
  <h2>📖 岚卷 启动异常</h2>
  <p>本地服务未能加载阅读内核。<br>请点击下方按钮重试；若反复失败，请检查安全软件是否拦截了本应用的网络访问。</p>
  <button onclick="location.reload()">重新加载</button>
</div>
</body>
</html>
)HTML";
    return html;
}

}  // namespace kiv
