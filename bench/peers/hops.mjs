// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a mono WAV file (16-bit PCM or 32-bit float) hop by hop with npm's
// pitchy, installed in PEERS_DIR (package.json beside this file), and
// prints one line a hop: "pitchy <seconds> <Hz>", the time being the end of
// the audio read (as for our detector), 0 Hz for no pitch.
//
//   node hops.mjs PEERS_DIR FILE HOP WINDOW
//
// pitchy (the McLeod pitch method) answers with a clarity; a pitch counts
// where it is 0.9 or more, pitchy's own threshold for its key maxima.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [peersDir, file, hopText, windowText] = process.argv.slice(2);
const hop = Number(hopText), size = Number(windowText);
if (!peersDir || !file || !(hop > 0) || !(size > 0)) {
  process.stderr.write("usage: node hops.mjs PEERS_DIR FILE HOP WINDOW\n");
  process.exit(2);
}
const modules = join(peersDir, "node_modules");
const { PitchDetector } = await import(pathToFileURL(join(modules, "pitchy", "index.js")).href);

function readWav(path) {
  const b = readFileSync(path);
  if (b.toString("ascii", 0, 4) !== "RIFF" || b.toString("ascii", 8, 12) !== "WAVE") throw new Error("not a WAV file");
  let format = 0, channels = 0, rate = 0, bits = 0;
  for (let at = 12; at + 8 <= b.length; ) {
    const id = b.toString("ascii", at, at + 4), size = b.readUInt32LE(at + 4), body = at + 8;
    if (id === "fmt ") {
      format = b.readUInt16LE(body);
      channels = b.readUInt16LE(body + 2);
      rate = b.readUInt32LE(body + 4);
      bits = b.readUInt16LE(body + 14);
    } else if (id === "data") {
      if (channels !== 1) throw new Error("not mono");
      const end = Math.min(b.length, body + size);
      if (format === 3 && bits === 32) {
        const out = new Float32Array((end - body) >> 2);
        for (let i = 0; i < out.length; ++i) out[i] = b.readFloatLE(body + 4 * i);
        return { samples: out, rate };
      }
      if (format === 1 && bits === 16) {
        const out = new Float32Array((end - body) >> 1);
        for (let i = 0; i < out.length; ++i) out[i] = b.readInt16LE(body + 2 * i) / 32768;
        return { samples: out, rate };
      }
      throw new Error("neither 16-bit PCM nor 32-bit float");
    }
    at = body + size + (size & 1);
  }
  throw new Error("no data chunk");
}

const { samples, rate } = readWav(file);
const mpm = PitchDetector.forFloat32Array(size);
const lines = [];
for (let start = 0; start + size <= samples.length; start += hop) {
  const frame = samples.subarray(start, start + size);
  const seconds = ((start + size) / rate).toFixed(6);
  const [hz, clarity] = mpm.findPitch(frame, rate);
  lines.push(`pitchy ${seconds} ${clarity >= 0.9 && hz > 0 ? hz : 0}`);
}
process.stdout.write(lines.join("\n") + "\n");
