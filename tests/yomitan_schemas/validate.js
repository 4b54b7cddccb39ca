// Validates the files of an unpacked Yomitan dictionary against the schemas
// beside this script: node validate.js DIR. Prints each file that fails with
// its first errors; the exit status is 1 when one failed, 2 without ajv.
"use strict";
const fs = require("fs");
const path = require("path");
let Ajv;
try {
  Ajv = require("ajv");
} catch (e) {
  console.log("ajv not found");
  process.exit(2);
}
const ajv = new Ajv({allErrors: false, strictTuples: false});
const schema = (name) => ajv.compile(JSON.parse(fs.readFileSync(path.join(__dirname, name))));
const kinds = [
  [/^index\.json$/, schema("dictionary-index-schema.json")],
  [/^term_bank_[1-9][0-9]*\.json$/, schema("dictionary-term-bank-v3-schema.json")],
  [/^tag_bank_[1-9][0-9]*\.json$/, schema("dictionary-tag-bank-v3-schema.json")],
  [/^kanji_bank_[1-9][0-9]*\.json$/, schema("dictionary-kanji-bank-v3-schema.json")],
  [/^gaiji_(half_)?[0-9A-F]{4}\.png$/, null],
];
const pngSignature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const dir = process.argv[2];
let failed = 0, checked = 0;
for (const file of fs.readdirSync(dir).sort()) {
  const kind = kinds.find(([pattern]) => pattern.test(file));
  if (!kind) {
    console.log(`${file}: not a file of the format`);
    failed++;
    continue;
  }
  const validate = kind[1];
  checked++;
  if (validate === null) {
    // A glyph's picture: a PNG file.
    if (!fs.readFileSync(path.join(dir, file)).subarray(0, 8).equals(pngSignature)) {
      console.log(`${file}: not a PNG file`);
      failed++;
    }
    continue;
  }
  if (!validate(JSON.parse(fs.readFileSync(path.join(dir, file), "utf8")))) {
    console.log(`${file}: ${JSON.stringify(validate.errors.slice(0, 3))}`);
    failed++;
  }
}
console.log(`${checked} files checked, ${failed} failed`);
process.exit(failed ? 1 : 0);
