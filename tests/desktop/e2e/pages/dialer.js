// Shows the state that the test serves. Polls /state.json every 300 ms without caching and
// reports, with each poll, the version of the state it shows. For every key of the state:
//   - the body carries it as data-<key>, for the page's styles;
//   - elements marked data-field="key" show its value;
//   - elements marked data-clock="key" show it as a running call timer (m:ss, mm:ss or h:mm:ss)
//     that counts on from the value until the value changes (a minutes timer grows an hour part
//     after 59:59, as dialers show it: 1:00:00), or stands at its value while "still" names the
//     key (still: "timer,call");
//   - "font" and "size" (pixels) set the page's type, as a person's choice of style does;
//   - elements marked data-when="key=value" are shown only while the key has that value (or one of
//     several: "key=a|b"; "key=" while the key has no value).
// Like a live web app that shows nothing new: with "busy" set, the page renders its elements
// marked data-redraw again four times a second (new nodes, the same pixels) and a spinner turns
// in its bottom-right corner, away from where the monitors read; with "spinner" set, only the
// spinner turns.
// What people have on such pages, each drawn the same on every page: "theme": "dark" turns the
// page dark; "toast" shows a notification in the bottom-right corner; "tip" a tooltip under the
// element marked data-tip-at, as when the pointer rests on it; "badge" a count in a red circle beside
// the element marked data-badge-at; "rec" a pulsing recording dot after each running timer.
// {"close": true} closes the window, {"goto": "page.html"} navigates away from the page and
// {"title": "..."} retitles it; with "window": "<title>" beside them, only the window of that
// title does so.
(function () {
  let shown = -1;
  const clocks = new Map();
  let still = new Set();

  const seconds = (text) => text.split(':').reduce((total, part) => total * 60 + Number(part), 0);
  const formatLike = (total, like) => {
    const parts = like.split(':');
    if (parts.length === 2 && total >= 3600) parts.unshift('0');
    const out = [];
    for (let i = parts.length - 1; i >= 0; --i) {
      const unit = i === 0 ? total : total % 60;
      total = Math.floor(total / 60);
      out.unshift(String(unit).padStart(parts[i].length, '0'));
    }
    return out.join(':');
  };
  const tick = () => {
    for (const element of document.querySelectorAll('[data-clock]')) {
      const clock = clocks.get(element.dataset.clock);
      if (!clock) { element.textContent = ''; continue; }
      const elapsed = still.has(element.dataset.clock) ? 0 : Math.floor((Date.now() - clock.since) / 1000);
      element.textContent = formatLike(seconds(clock.value) + elapsed, clock.value);
    }
  };

  let spinner = null;
  let redraw = false;
  const spin = (on) => {
    if (on && !spinner) {
      spinner = document.createElement('div');
      spinner.style.cssText = 'position: fixed; right: 14px; bottom: 14px; width: 18px; height: 18px; ' +
        'border: 3px solid #94a3b8; border-top-color: transparent; border-radius: 50%;';
      document.body.appendChild(spinner);
      spinner.animate([{ transform: 'rotate(0deg)' }, { transform: 'rotate(360deg)' }],
                      { duration: 900, iterations: Infinity });
    } else if (!on && spinner) {
      spinner.remove();
      spinner = null;
    }
  };
  setInterval(() => {
    if (!redraw) return;
    for (const element of document.querySelectorAll('[data-redraw]')) element.replaceWith(element.cloneNode(true));
  }, 250);

  const extras = document.createElement('style');
  extras.textContent =
    '.lw-toast { position: fixed; right: 14px; bottom: 14px; padding: 8px 14px; border-radius: 8px; ' +
    '  background: #111827; color: #f9fafb; font-size: 13px; box-shadow: 0 2px 8px rgba(0, 0, 0, 0.35); }' +
    '.lw-tip { position: absolute; z-index: 10; padding: 3px 8px; border-radius: 5px; background: #374151; ' +
    '  color: #fff; font-size: 11px; font-weight: 400; white-space: nowrap; }' +
    '.lw-badge { display: inline-block; min-width: 16px; margin-left: 4px; padding: 0 4px; border-radius: 8px; ' +
    '  background: #ef4444; color: #fff; font-size: 10px; line-height: 16px; text-align: center; }' +
    '.lw-rec { display: inline-block; width: 8px; height: 8px; margin-left: 6px; border-radius: 50%; ' +
    '  background: #ef4444; box-shadow: 0 0 0 2px #fff; animation: lw-pulse 1.2s ease-in-out infinite alternate; }' +
    '@keyframes lw-pulse { from { opacity: 1; } to { opacity: 0.2; } }';
  document.head.appendChild(extras);
  // One element of class `name` while `text` is set, placed by `place`; none otherwise.
  const showExtra = (name, text, place) => {
    for (const old of document.querySelectorAll('.' + name)) old.remove();
    if (text == null || text === '' || text === false) return;
    const element = document.createElement('span');
    element.className = name;
    element.textContent = text === true ? '' : String(text);
    place(element);
  };

  const apply = (state) => {
    for (const [key, value] of Object.entries(state)) {
      if (key !== 'version') document.body.dataset[key] = String(value);
    }
    for (const element of document.querySelectorAll('[data-field]')) {
      const value = state[element.dataset.field];
      element.textContent = value == null ? '' : String(value);
    }
    for (const element of document.querySelectorAll('[data-clock]')) {
      const key = element.dataset.clock;
      const value = state[key] ? String(state[key]) : '';
      const clock = clocks.get(key);
      if (!value) clocks.delete(key);
      else if (!clock || clock.value !== value) clocks.set(key, { value, since: Date.now() });
    }
    for (const element of document.querySelectorAll('[data-when]')) {
      const [key, values] = element.dataset.when.split('=');
      element.hidden = !values.split('|').includes(String(state[key] ?? ''));
    }
    still = new Set(String(state.still || '').split(','));
    document.body.style.fontFamily = state.font ? "'" + state.font + "', sans-serif" : '';
    document.body.style.fontSize = state.size ? state.size + 'px' : '';
    document.documentElement.style.filter = state.theme === 'dark' ? 'invert(1) hue-rotate(180deg)' : '';
    showExtra('lw-toast', state.toast, (element) => document.body.appendChild(element));
    const anchor = document.querySelector('[data-tip-at]');
    showExtra('lw-tip', anchor && state.tip, (element) => {
      const box = anchor.getBoundingClientRect();
      element.style.left = Math.round(box.left + window.scrollX) + 'px';
      element.style.top = Math.round(box.bottom + window.scrollY + 4) + 'px';
      document.body.appendChild(element);
    });
    const badged = document.querySelector('[data-badge-at]');
    showExtra('lw-badge', badged && state.badge, (element) => badged.appendChild(element));
    for (const dot of document.querySelectorAll('.lw-rec')) dot.remove();
    for (const timer of document.querySelectorAll('[data-clock="timer"], [data-clock="call"]')) {
      if (state.rec && timer.offsetParent) timer.after(Object.assign(document.createElement('span'), { className: 'lw-rec' }));
    }
    spin(Boolean(state.busy || state.spinner));
    redraw = Boolean(state.busy);
    tick();
  };

  const poll = async () => {
    try {
      const response = await fetch('/state.json?shown=' + shown, { cache: 'no-store' });
      const state = await response.json();
      if (state.version !== shown) {
        const mine = !state.window || state.window === document.title;
        if (mine && state.close) { window.close(); return; }
        if (mine && state.goto) { window.location.href = state.goto; return; }
        if (mine && typeof state.title === 'string') document.title = state.title;
        apply(state);
        shown = state.version;
      }
    } catch (error) {
      // The server is going away with the test; nothing to show.
    }
    setTimeout(poll, 300);
  };
  setInterval(tick, 250);
  poll();
})();
