// Shared by the example's pages: what a page shows, and numbers kept in the shared store.
function show(text) {
  var line = document.createElement('div');
  line.textContent = text;
  var box = document.getElementById('messages');
  box.appendChild(line);
  box.scrollTop = box.scrollHeight;
}

// A missing key reads as an empty text.
function storedNumber(key) {
  return Number(external.GetItem(key)) || 0;
}

function log(page, text) {
  external.Log('Example', page, text, 4, 1);
}
