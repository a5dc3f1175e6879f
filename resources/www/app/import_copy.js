// The shell's copy of a book handed over, in its import folder: the answer, or a clear error.
export async function fetchCopy(url, name) {
  const answer = await fetch(String(url));
  if (!answer.ok) throw new Error(`读取导入的文件失败（${answer.status}）：${name}`);
  return answer;
}
