// Runs the window page's own script against a running page server, with a
// small stand-in for the browser's document, and plays a person's input on it:
// a click on a text field, keys typed faster than the answers come, text from
// an input method (as one browser and as another orders its events), a
// Backspace, and a click on nothing. Prints one JSON line: the actions sent in
// order and how the page showed their answers.
//   node window_page_harness.mjs http://127.0.0.1:PORT/
// With "wifi" after the address it plays the Wi-Fi panel instead: joins the
// second network in range, leaves Wi-Fi, goes offline and online again, and
// prints the actions sent, the networks offered and what the panel showed.
// With "drag" it drags the mouse slowly to the left from (300, 400), 8 pixels
// at a time with a pause after each move, lets go, then turns the wheel once
// at (100, 520), and prints the actions sent and the last status shown.
import vm from 'node:vm';

const base = process.argv[2];
const page = await (await fetch(base)).text();
const script = page.match(/<script>([\s\S]*?)<\/script>/)[1];

class Element {
  constructor(id) {
    this.id = id;
    this.listeners = {};
    this.value = '';
    this.textContent = '';
    this.className = '';
    this.hidden = false;
    this.width = 0;
    this.height = 0;
    this.src = '';
    this.children = [];
    const classes = new Set();
    this.classList = {add: c => classes.add(c), remove: c => classes.delete(c), contains: c => classes.has(c)};
  }
  addEventListener(type, fn) { (this.listeners[type] ||= []).push(fn); }
  set onclick(fn) { this.addEventListener('click', fn); }
  dispatch(type, props = {}) {
    const event = {type, isComposing: false, keyCode: 0, ctrlKey: false, metaKey: false, altKey: false,
                   defaultPrevented: false, preventDefault() { this.defaultPrevented = true; }, ...props};
    for (const fn of this.listeners[type] || []) fn(event);
    return event;
  }
  focus() { this.dispatch('focus'); }
  replaceChildren(...nodes) { this.children = nodes; }
  getBoundingClientRect() { return {left: 0, top: 0, width: this.width, height: this.height}; }
}

const elements = {};
const document = {getElementById: id => (elements[id] ||= new Element(id)), createElement: () => new Element('')};
const sent = [];
const context = vm.createContext({
  document,
  console,
  setInterval: () => 0,
  fetch: (path, options = {}) => {
    if (options.method === 'POST') sent.push(options.body ? `${path} ${options.body}` : path);
    return fetch(new URL(path, base), options);
  },
});
vm.runInContext(script, context);
const settled = () => vm.runInContext('queue', context);
const img = document.getElementById('screen'), keys = document.getElementById('keys');
const status = document.getElementById('status');
for (let i = 0; i < 100 && !img.width; ++i) await new Promise(r => setTimeout(r, 20));

if (process.argv[3] === 'wifi') {
  const networks = document.getElementById('networks'), joined = document.getElementById('joined');
  const toggle = document.getElementById('network');
  for (let i = 0; i < 100 && !networks.children.length; ++i) await new Promise(r => setTimeout(r, 20));
  const labels = networks.children.map(b => b.textContent);
  const seen = [joined.textContent];
  networks.children[1].dispatch('click');
  await settled();
  seen.push(joined.textContent, networks.children.map(b => b.className));
  document.getElementById('leave').dispatch('click');
  await settled();
  seen.push(joined.textContent);
  for (let i = 0; i < 2; ++i) {
    toggle.dispatch('click');
    await settled();
    seen.push(joined.textContent, toggle.textContent);
  }
  console.log(JSON.stringify({sent, labels, seen, status: status.textContent}));
  process.exit(0);
}

if (process.argv[3] === 'drag') {
  img.dispatch('pointerdown', {button: 0, pointerId: 1, clientX: 300, clientY: 400});
  for (let i = 1; i <= 10; ++i) {
    img.dispatch('pointermove', {pointerId: 1, clientX: 300 - 8 * i, clientY: 400 + (i % 2)});
    await new Promise(r => setTimeout(r, 30));
  }
  img.dispatch('pointerup', {button: 0, pointerId: 1, clientX: 220, clientY: 400});
  // The click a browser sends after the button is let go taps nothing.
  img.dispatch('click', {clientX: 220, clientY: 400});
  await settled();
  img.dispatch('wheel', {deltaMode: 0, deltaX: 0, deltaY: 30, clientX: 100, clientY: 520});
  await settled();
  console.log(JSON.stringify({sent, status: [status.textContent, status.className]}));
  process.exit(0);
}

const shown = [];
img.dispatch('click', {clientX: 160, clientY: 280});
for (const ch of 'ab') {
  keys.value += ch;
  keys.dispatch('input', {inputType: 'insertText', data: ch});
}
// One browser: input events while composing, the text settled at compositionend.
keys.dispatch('keydown', {key: 'Process', keyCode: 229});
keys.dispatch('compositionstart');
for (const v of ['n', 'ni', 'ni h', 'ni hao', '你好']) {
  keys.value = v;
  keys.dispatch('input', {isComposing: true, inputType: 'insertCompositionText', data: v});
}
keys.dispatch('compositionend', {data: '你好'});
const backspace = keys.dispatch('keydown', {key: 'Backspace'});
// Another: compositionend first, then a last input event that is not composing.
keys.dispatch('compositionstart');
keys.value = 'hao';
keys.dispatch('input', {isComposing: true, inputType: 'insertCompositionText', data: 'hao'});
keys.value = '好';
keys.dispatch('compositionend', {data: '好'});
keys.dispatch('input', {isComposing: false, inputType: 'insertCompositionText', data: '好'});
await settled();
shown.push([status.textContent, status.className]);

img.dispatch('click', {clientX: 5, clientY: 500});
await settled();
shown.push([status.textContent, status.className]);

console.log(JSON.stringify({sent, shown, backspaceKept: backspace.defaultPrevented}));
