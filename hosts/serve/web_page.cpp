/*
 * Holds the whole browser client as one string: markup, styles and a script that talks to the job
 * routes. In the script, chosen files gather in a list until the button empties it and starts one
 * conversion per file, without waiting for one before the next. Each conversion submits its file,
 * follows the job to a final state, then offers the result as a download and adds previews. The
 * script relies on the field names of the server's JSON answers, such as id, state, progress,
 * result and slide_files, so both sides must change together.
 */
#include "hosts/serve/web_page.h"

namespace kestrin::serve {

// Each deck goes to POST /jobs; its progress comes from the job's events
// (EventSource, or the job's state polled when a token must be sent, since
// EventSource sends no headers); the result and the previews are fetched
// as blobs so that the token goes with them too.
const std::string& WebPage()
{
    // Built once, on the first call, and the language makes that hold across threads. The raw
    // string ends only at its long delimiter, so the script may use quotes and parentheses freely.
    // The text directly inside the drop area must stay its first child, since the script rewrites
    // that node. Request paths are relative, and blob() strips a leading slash to match. A broken
    // event stream falls back to polling the same job. Formats outside png, jpg, gif and bmp get
    // previews from a second job at 24 dpi, whose failure is ignored because the download is
    // already offered.
    static const std::string page = R"KESTRINPAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Kestrin conversion</title>
<style>
  body { font: 15px/1.4 system-ui, sans-serif; margin: 2em auto; max-width: 56em; padding: 0 1em; color: #222; }
  h1 { font-size: 1.5em; margin-bottom: .2em; }
  #drop { border: 2px dashed #889; border-radius: 8px; padding: 2em; text-align: center; background: #f6f7fb; }
  #drop.over { background: #e3e8ff; border-color: #35c; }
  fieldset { border: 0; padding: 0; margin: 1em 0; display: flex; gap: 1em; flex-wrap: wrap; align-items: end; }
  label { display: flex; flex-direction: column; font-size: .9em; }
  .deck { border: 1px solid #ccd; border-radius: 6px; padding: .7em 1em; margin: .7em 0; }
  .deck .name { font-weight: 600; }
  .bar { height: 10px; background: #e5e5ee; border-radius: 5px; overflow: hidden; margin: .4em 0; }
  .bar > div { height: 100%; width: 0; background: #35c; transition: width .2s; }
  .deck.failed .bar > div { background: #c33; }
  .error { color: #b00; }
  .previews img { height: 90px; margin: .3em .3em 0 0; border: 1px solid #ccc; }
</style>
</head>
<body>
<h1>Kestrin conversion</h1>
<p>Convert presentations into PDF, multipage TIFF or one image per slide.</p>
<div id="drop">Drop decks here, or <input type="file" id="files" multiple></div>
<fieldset>
  <label>Format
    <select id="format">
      <option value="pdf">PDF</option><option value="tif">TIFF (multipage)</option>
      <option value="png">PNG (ZIP of slides)</option><option value="jpg">JPEG (ZIP of slides)</option>
      <option value="bmp">BMP (ZIP of slides)</option><option value="gif">GIF (ZIP of slides)</option>
      <option value="emf">EMF (ZIP of slides)</option><option value="wmf">WMF (ZIP of slides)</option>
    </select>
  </label>
  <label>Resolution (dpi)<input type="number" id="dpi" min="10" max="1200" placeholder="96"></label>
  <label>Token (when the server needs one)<input type="password" id="token" autocomplete="off"></label>
  <button id="convert" type="button">Convert</button>
</fieldset>
<div id="decks"></div>
<script>
"use strict";
const chosen = [];
const drop = document.getElementById("drop");
const input = document.getElementById("files");

function headers() {
  const token = document.getElementById("token").value.trim();
  return token ? { "Authorization": "Bearer " + token } : {};
}

async function failure(response) {
  try { return (await response.json()).error || response.statusText; }
  catch (e) { return response.status + " " + response.statusText; }
}

function row(file) {
  const div = document.createElement("div");
  div.className = "deck";
  div.innerHTML = '<div class="name"></div><div class="bar"><div></div></div>' +
                  '<div class="status">waiting</div><div class="error"></div><div class="previews"></div>';
  div.querySelector(".name").textContent = file.name;
  document.getElementById("decks").appendChild(div);
  return {
    div,
    progress(fraction) {
      const percent = Math.round(Math.max(0, Math.min(1, fraction)) * 100);
      div.querySelector(".bar > div").style.width = percent + "%";
      div.dataset.percent = percent;
    },
    status(text) { div.querySelector(".status").textContent = text; },
    error(text) { div.classList.add("failed"); div.querySelector(".error").textContent = text; this.status("failed"); },
  };
}

async function submit(file, format, dpi) {
  const form = new FormData();
  form.append("file", file, file.name);
  form.append("format", format);
  if (dpi) form.append("dpi", dpi);
  const response = await fetch("jobs", { method: "POST", body: form, headers: headers() });
  if (response.status !== 202) throw new Error(await failure(response));
  return (await response.json()).id;
}

// Resolves with the job's final state; `progress` gets each step.
function follow(id, progress) {
  if (!headers().Authorization && window.EventSource) {
    return new Promise((resolve, reject) => {
      const events = new EventSource("jobs/" + id + "/events");
      events.addEventListener("Processing", (e) => progress(JSON.parse(e.data).progress));
      events.addEventListener("Complete", (e) => { events.close(); resolve(JSON.parse(e.data)); });
      events.onerror = () => { events.close(); poll(id, progress).then(resolve, reject); };
    });
  }
  return poll(id, progress);
}

async function poll(id, progress) {
  for (;;) {
    const response = await fetch("jobs/" + id, { headers: headers() });
    if (!response.ok) throw new Error(await failure(response));
    const job = await response.json();
    if (job.state !== "queued" && job.state !== "running") return job;
    progress(job.progress);
    await new Promise((r) => setTimeout(r, 400));
  }
}

async function blob(path) {
  const response = await fetch(path.replace(/^\//, ""), { headers: headers() });
  if (!response.ok) throw new Error(await failure(response));
  return response.blob();
}

async function previews(file, job, into) {
  let slides = job.slide_files || [];
  if (!/^(png|jpg|gif|bmp)$/.test(job.format)) {
    // Small PNG slides of their own, for the eye only.
    const small = await follow(await submit(file, "png", "24"), () => {});
    slides = small.state === "done" ? small.slide_files : [];
  }
  for (const path of slides) {
    const img = document.createElement("img");
    img.alt = path.split("/").pop();
    img.src = URL.createObjectURL(await blob(path));
    into.appendChild(img);
  }
}

async function convert(file) {
  const format = document.getElementById("format").value;
  const dpi = document.getElementById("dpi").value;
  const ui = row(file);
  try {
    const id = await submit(file, format, dpi);
    ui.status("converting");
    const job = await follow(id, (fraction) => ui.progress(fraction));
    if (job.state !== "done") { ui.error(job.error || job.state); return; }
    ui.progress(1);
    const link = document.createElement("a");
    const name = file.name.replace(/\.[^.]*$/, "") + "." + (/^(pdf|tif)$/.test(job.format) ? job.format : "zip");
    link.href = URL.createObjectURL(await blob(job.result));
    link.download = name;
    link.textContent = "Download " + name;
    link.className = "download";
    ui.status(job.pages + (job.pages === 1 ? " page " : " pages "));
    ui.div.querySelector(".status").appendChild(link);
    ui.div.classList.add("done");
    previews(file, job, ui.div.querySelector(".previews")).catch(() => {});
  } catch (e) {
    ui.error(e.message);
  }
}

function take(files) {
  for (const file of files) chosen.push(file);
  drop.firstChild.textContent = chosen.length + " deck(s) chosen. Drop more, or ";
}

input.addEventListener("change", () => take(input.files));
drop.addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("over"); });
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (e) => { e.preventDefault(); drop.classList.remove("over"); take(e.dataTransfer.files); });
document.getElementById("convert").addEventListener("click", () => {
  const files = chosen.splice(0, chosen.length);
  input.value = "";
  drop.firstChild.textContent = "Drop decks here, or ";
  files.forEach(convert);
});
</script>
</body>
</html>
)KESTRINPAGE";
    // The reference stays valid until the static is destroyed at program exit, so a caller can
    // send from it without a copy. Each call gives the same text: nothing about the server's
    // settings is filled in, which is why the token field is shown whether or not one is needed.
    return page;
}

}  // namespace kestrin::serve
