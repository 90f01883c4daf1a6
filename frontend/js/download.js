// Offers a text as a file to save. The link is a blob: address clicked once; the page's
// Content-Security-Policy governs what the page loads, not what it saves.
export function download(name, text, type) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

// Every page of a listing, one after another (the API has no upper limit, but one reply
// of everything would be held twice in memory). fetchPage(limit, offset) -> {data, total}.
export async function fetchAll(fetchPage, { pageSize = 500, onProgress } = {}) {
  const all = [];
  for (let offset = 0; ; offset += pageSize) {
    const { data, total } = await fetchPage(pageSize, offset);
    all.push(...data);
    onProgress?.(all.length, total);
    if (data.length < pageSize || all.length >= total) return all;
  }
}
