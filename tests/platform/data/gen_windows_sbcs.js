// Writes windows_sbcs.txt: the WHATWG decoding (which follows Windows) of the
// bytes 0x80..0x9F of the single-byte Windows code pages, one line per byte:
// "<code page> <byte hex> <code point hex>", fffd for a byte with no character.
// Node decodes windows-1252 as Latin-1, so that code page is left out.
// Run: node gen_windows_sbcs.js > windows_sbcs.txt
const pages = [874, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258];
for (const cp of pages) {
  const decoder = new TextDecoder("windows-" + cp);
  for (let b = 0x80; b < 0xA0; b++) {
    const c = decoder.decode(Uint8Array.of(b)).codePointAt(0);
    console.log(cp + " " + b.toString(16) + " " + c.toString(16));
  }
}
