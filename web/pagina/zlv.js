// The lookup page's script: the forms ask the service's /v1 API and write
// the answers as tables; the pickers load their lists from it and filter
// them as the user types, ignoring case and accents. No framework, no
// build step; everything it loads comes from this server.
'use strict';

// The service's routes, by lookup. `p` holds the form's values by the
// names the page's CSV route (/pagina/tabela.csv) takes as well.
const API = {
  ufs: () => '/v1/ufs',
  localidades: (p) => '/v1/localidades' + query({uf: p.uf}),
  bairros: (p) => `/v1/bairros/${enc(p.uf)}/${enc(p.localidade)}` + query({numero: p.numero}),
  cep: (p) => `/v1/cep/${enc(p.cep)}`,
  logradouro: (p) => '/v1/logradouros' + query(pick(p, 'uf localidade numero texto tipo')),
  bairro: (p) => `/v1/bairros/${enc(p.uf)}/${enc(p.localidade)}/${enc(p.bairro)}` +
      query(pick(p, 'numero numero-bairro')),
  'grandes-usuarios': (p) => '/v1/grandes-usuarios' + query(pick(p, 'uf localidade numero nome')),
  unidades: (p) => '/v1/unidades' + query(pick(p, 'uf localidade numero nome')),
  'caixa-postal': (p) => '/v1/caixa-postal' + query(pick(p, 'uf localidade numero caixa')),
  cpc: (p) => '/v1/cpc' + query(pick(p, 'uf localidade numero')),
  faixas: (p) => '/v1/faixas' + query(pick(p, 'uf localidade numero bairro numero-bairro')),
};

function enc(s) { return encodeURIComponent(s); }

function pick(p, names) {
  const out = {};
  for (const n of names.split(' ')) out[n] = p[n];
  return out;
}

// "?a=1&b=2" of the values that are not empty.
function query(values) {
  const parts = [];
  for (const [k, v] of Object.entries(values)) {
    if (v !== undefined && v !== null && String(v) !== '') parts.push(enc(k) + '=' + enc(v));
  }
  return parts.length ? '?' + parts.join('&') : '';
}

const $ = (id) => document.getElementById(id);

// Case- and accent-blind key of a name: "São Paulo" and "sao paulo" meet.
function key(s) {
  return String(s).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase().trim();
}

// A CEP of 8 digits as NNNNN-NNN; anything else as typed.
function cepShown(s) {
  const d = String(s).replace(/-/g, '').trim();
  return /^\d{8}$/.test(d) ? d.slice(0, 5) + '-' + d.slice(5) : String(s).trim();
}

// A field's text, as the server writes it in the CSV and the plain page.
function plain(v) {
  if (v === null || v === undefined) return '';
  if (v === true) return 'sim';
  if (v === false) return 'não';
  if (Array.isArray(v)) return v.map((r) => `${r.inicial}-${r.final}`).join(' ');
  return String(v);
}

class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// GET of a JSON route; a non-2xx answer raises HttpError with the
// server's own message where it gives one.
async function getJson(url) {
  let answer;
  try {
    answer = await fetch(url, {headers: {Accept: 'application/json'}});
  } catch (e) {
    throw new HttpError(0, 'O servidor não respondeu. Verifique a conexão e tente de novo.');
  }
  let body = null;
  try {
    body = await answer.json();
  } catch (e) {
    body = null;
  }
  if (!answer.ok) {
    let message = '';
    if (body && typeof body === 'object') message = body.mensagem || body.message || (typeof body.erro === 'string' ? body.erro : '');
    throw new HttpError(answer.status, message);
  }
  if (body && !Array.isArray(body) && Array.isArray(body.resultados)) return body.resultados;
  return Array.isArray(body) ? body : [];
}

// ---- the pickers -------------------------------------------------------

// What the pickers and the address box share: an input that controls a
// list of options (the ARIA combobox pattern), the option the arrows are
// on, and closing the list.
class ComboList {
  constructor(input) {
    this.input = input;
    this.list = $(input.getAttribute('aria-controls'));
    this.shown = [];
    this.active = -1;
    // A press on the list must not take the focus from the input.
    this.list.addEventListener('mousedown', (e) => e.preventDefault());
  }

  close() {
    this.list.hidden = true;
    this.input.setAttribute('aria-expanded', 'false');
    this.input.removeAttribute('aria-activedescendant');
    this.active = -1;
  }

  activate(i) {
    const old = this.list.children[this.active];
    if (old) old.setAttribute('aria-selected', 'false');
    this.active = i;
    const li = this.list.children[i];
    if (!li) return this.input.removeAttribute('aria-activedescendant');
    li.setAttribute('aria-selected', 'true');
    li.scrollIntoView({block: 'nearest'});
    this.input.setAttribute('aria-activedescendant', li.id);
  }
}

// An input with a list under it (the ARIA combobox pattern): typing filters
// the list, the arrows move in it, Enter or a click picks, Escape closes.
// `chosen` is the item picked (null while the text is the user's own).
class Picker extends ComboList {
  constructor(input, onPick) {
    super(input);
    this.onPick = onPick;
    this.items = [];
    this.chosen = null;
    input.addEventListener('input', () => {
      this.chosen = null;
      this.open();
    });
    input.addEventListener('keydown', (e) => this.key(e));
    input.addEventListener('blur', () => {
      this.settle();
      this.close();
    });
    input.addEventListener('click', () => (this.list.hidden ? this.open() : this.close()));
    this.list.addEventListener('click', (e) => {
      const li = e.target.closest('[role="option"]');
      if (li) this.choose(this.shown[Number(li.dataset.i)]);
    });
  }

  // items: [{label, key, value...}]
  setItems(items) {
    this.items = items;
    this.chosen = null;
    this.close();
  }

  clear() {
    this.input.value = '';
    this.setItems([]);
  }

  open() {
    const typed = key(this.input.value);
    const starts = [];
    const contains = [];
    for (const item of this.items) {
      const at = item.key.indexOf(typed);
      if (at === 0) starts.push(item);
      else if (at > 0) contains.push(item);
    }
    this.shown = starts.concat(contains).slice(0, 100);
    this.list.textContent = '';
    if (!this.shown.length) return this.close();
    this.shown.forEach((item, i) => {
      const li = document.createElement('li');
      li.id = `${this.list.id}-${i}`;
      li.setAttribute('role', 'option');
      li.setAttribute('aria-selected', 'false');
      li.dataset.i = String(i);
      li.textContent = item.label;
      this.list.appendChild(li);
    });
    this.list.hidden = false;
    this.input.setAttribute('aria-expanded', 'true');
    this.activate(typed ? 0 : -1);
  }

  key(e) {
    const n = this.shown.length;
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      if (this.list.hidden) this.open();
      else if (n) this.activate((this.active + 1) % n);
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      if (!this.list.hidden && n) this.activate((this.active - 1 + n) % n);
    } else if (e.key === 'Enter') {
      if (!this.list.hidden && this.active >= 0) {
        e.preventDefault();
        this.choose(this.shown[this.active]);
      } else {
        this.settle();
      }
    } else if (e.key === 'Escape') {
      if (!this.list.hidden) {
        e.preventDefault();
        this.close();
      }
    } else if (e.key === 'Tab') {
      if (!this.list.hidden && this.active >= 0 && this.input.value) this.choose(this.shown[this.active]);
    }
  }

  // Text that names exactly one item picks it.
  settle() {
    if (this.chosen || !this.input.value) return;
    const typed = key(this.input.value);
    const same = this.items.filter((item) => item.names.includes(typed));
    if (same.length === 1) this.choose(same[0], true);
  }

  choose(item, quiet) {
    if (!item) return;
    const changed = this.chosen !== item;
    this.chosen = item;
    this.input.value = item.label;
    this.close();
    if (changed && this.onPick) this.onPick(item, quiet);
  }
}

// ---- the address box ---------------------------------------------------

// The free-text address box (the ARIA combobox pattern, as the pickers):
// a pause in typing asks /v1/enderecos for suggestions, the arrows move in
// them, Enter or a click picks one, Escape closes; what the search
// corrected is said beside it ("Você quis dizer …"). Picking, or Enter,
// sends the plain form, whose answer is the server's table.
class AddressBox extends ComboList {
  constructor(input) {
    super(input);
    this.form = input.form;
    this.hint = $('endereco-correcao');
    this.timer = 0;
    this.asked = 0;
    input.addEventListener('input', () => this.later(200));
    input.addEventListener('keydown', (e) => this.key(e));
    input.addEventListener('blur', () => this.close());
    this.list.addEventListener('click', (e) => {
      const li = e.target.closest('[role="option"]');
      if (li) this.choose(Number(li.dataset.i));
    });
  }

  later(ms) {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.suggest(), ms);
  }

  async suggest() {
    const text = this.input.value.trim();
    const asked = ++this.asked;
    if (text.length < 3) {
      this.hint.textContent = '';
      return this.close();
    }
    let answer;
    let body = null;
    try {
      answer = await fetch('/v1/enderecos' + query({q: text, limite: 8}),
                           {headers: {Accept: 'application/json'}});
      body = await answer.json();
    } catch (e) {
      body = null;
    }
    if (asked !== this.asked) return;  // a newer text was typed meanwhile
    if (!answer || !answer.ok || !body) {
      // The index is being prepared: ask again when the server says.
      const wait = answer && answer.status === 503 ? Number(answer.headers.get('Retry-After')) : 0;
      this.hint.textContent = body && typeof body.erro === 'string' ? body.erro : '';
      this.close();
      if (wait > 0) this.later(Math.min(wait, 5) * 1000);
      return;
    }
    this.hint.textContent = body.voce_quis_dizer || '';
    this.shown = Array.isArray(body.resultados) ? body.resultados : [];
    this.list.textContent = '';
    if (!this.shown.length) return this.close();
    this.shown.forEach((r, i) => {
      const li = document.createElement('li');
      li.id = `${this.list.id}-${i}`;
      li.setAttribute('role', 'option');
      li.setAttribute('aria-selected', 'false');
      li.dataset.i = String(i);
      li.textContent = AddressBox.label(r) + ' — ' + (r.cep || r.faixa || '');
      this.list.appendChild(li);
    });
    this.list.hidden = false;
    this.input.setAttribute('aria-expanded', 'true');
    this.activate(-1);
  }

  // "Rua X, Bairro, Cidade/UF" of a candidate.
  static label(r) {
    const parts = [r.logradouro && r.nome ? `${r.nome} (${r.logradouro})` : r.logradouro || r.nome, r.bairro];
    if (r.localidade) parts.push(`${r.localidade}/${r.uf}`);
    else if (r.uf) parts.push(r.uf);
    return parts.filter((p) => p).join(', ');
  }

  key(e) {
    const n = this.shown.length;
    const open = !this.list.hidden;
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      if (!open) this.suggest();
      else if (n) this.activate((this.active + 1) % n);
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      if (open && n) this.activate((this.active - 1 + n) % n);
    } else if (e.key === 'Enter') {
      if (open && this.active >= 0) {
        e.preventDefault();
        this.choose(this.active);
      }
    } else if (e.key === 'Escape') {
      if (open) {
        e.preventDefault();
        this.close();
      }
    }
  }

  choose(i) {
    const r = this.shown[i];
    if (!r) return;
    this.input.value = AddressBox.label(r);
    this.close();
    this.form.requestSubmit();
  }
}

// ---- the results -------------------------------------------------------

let groups = [];  // the result tables, from /pagina/colunas.json
const groupsLoaded = getJson('/pagina/colunas.json').then((g) => (groups = g), () => (groups = []));

function groupOf(consulta, row) {
  return consulta === 'faixas' ? 'faixa' : row.tipo;
}

function say(text, isError) {
  const c = $('contagem');
  c.textContent = text;
  c.classList.toggle('erro', Boolean(isError));
  $('aviso').textContent = '';
}

function countText(n) {
  return n === 1 ? '1 resultado encontrado' : `${n} resultados encontrados`;
}

// Rows in, one table per kind in the CEP screen's tab order, each with a
// link to its CSV; the CEPs have a copy button.
function showRows(consulta, p, rows, what) {
  const box = $('tabelas');
  box.textContent = '';
  // A CEP this release lacks, answered from the CEP history: its sentence,
  // and a link that searches the new CEP.
  const altered = rows.filter((r) => r.tipo === 'alterado');
  if (altered.length) {
    say(altered.map((r) => r.mensagem).join(' '));
    for (const r of altered) {
      if (!r.cep_novo) continue;
      const para = document.createElement('p');
      para.className = 'alterado';
      const a = document.createElement('a');
      a.href = '/?cep=' + enc(r.cep_novo.replace(/-/g, ''));
      a.textContent = `Pesquisar o CEP ${r.cep_novo}`;
      para.appendChild(a);
      box.appendChild(para);
    }
    return;
  }
  if (!rows.length) {
    say(`Nada encontrado ${what}.`);
  } else {
    say(`${countText(rows.length)} ${what}.`);
  }
  for (const g of groups) {
    const inGroup = rows.filter((r) => groupOf(consulta, r) === g.id);
    if (!inGroup.length) continue;
    const columns = g.colunas.filter(([field]) => inGroup.some((r) => field in r));
    const section = document.createElement('section');
    section.className = 'grupo';
    const h = document.createElement('h3');
    h.id = `grupo-${g.id}`;
    h.textContent = `${g.titulo} (${inGroup.length})`;
    section.appendChild(h);
    const scroll = document.createElement('div');
    scroll.className = 'rolagem';
    const table = document.createElement('table');
    table.setAttribute('aria-labelledby', h.id);
    const head = table.createTHead().insertRow();
    for (const [, title] of columns) {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = title;
      head.appendChild(th);
    }
    const body = table.createTBody();
    for (const r of inGroup) {
      const tr = body.insertRow();
      for (const [field] of columns) {
        const td = tr.insertCell();
        const text = plain(r[field]);
        td.textContent = text;
        if (field === 'cep' && text) {
          td.className = 'cep';
          const b = document.createElement('button');
          b.type = 'button';
          b.className = 'copiar';
          b.dataset.cep = text;
          b.textContent = 'Copiar';
          b.setAttribute('aria-label', `Copiar o CEP ${text}`);
          td.appendChild(b);
        }
      }
    }
    scroll.appendChild(table);
    section.appendChild(scroll);
    const codes = codesLine(inGroup);
    if (codes) section.appendChild(codes);
    const a = document.createElement('a');
    a.className = 'csv';
    a.href = '/pagina/tabela.csv' + query(Object.assign({consulta}, p, {grupo: g.id}));
    a.download = `${g.titulo}.csv`;
    a.textContent = 'Baixar a tabela (CSV)';
    const para = document.createElement('p');
    para.appendChild(a);
    section.appendChild(para);
    box.appendChild(section);
  }
}

// The municipality's IBGE code and area code under a table: one line when
// its rows share a municipality, else the first few, each with its place.
function codesLine(rows) {
  const seen = new Map();
  for (const r of rows) {
    if (r.ibge && !seen.has(r.ibge)) seen.set(r.ibge, r);
  }
  if (!seen.size) return null;
  const p = document.createElement('p');
  p.className = 'codigos';
  const text = (r) => `IBGE ${r.ibge} · DDD ${r.ddd || '—'}`;
  if (seen.size === 1) {
    p.textContent = `Código do município: ${text(seen.values().next().value)}`;
  } else {
    const most = 10;
    const parts = Array.from(seen.values()).slice(0, most)
        .map((r) => `${[r.localidade, r.uf].filter(Boolean).join('/')}: ${text(r)}`);
    if (seen.size > most) parts.push(`e mais ${seen.size - most}`);
    p.textContent = `Códigos dos municípios: ${parts.join('; ')}`;
  }
  return p;
}

function showError(e, what) {
  $('tabelas').textContent = '';
  if (e.status === 404) {
    say(e.message || `Nada encontrado ${what}.`);
  } else if (e.status >= 400 && e.status < 500) {
    say(e.message || 'A consulta não foi aceita: verifique os campos.', true);
  } else if (e.status === 0) {
    say(e.message, true);
  } else {
    say(`Erro no servidor (HTTP ${e.status})${e.message ? ': ' + e.message : ''}. Tente de novo em instantes.`, true);
  }
}

// Searches done: #resultado's data-pesquisas, and aria-busy while one runs.
let searches = 0;

async function run(consulta, p, what) {
  const box = $('resultado');
  box.setAttribute('aria-busy', 'true');
  say('Pesquisando…');
  $('tabelas').textContent = '';
  try {
    await groupsLoaded;
    const rows = await getJson(API[consulta](p));
    showRows(consulta, p, rows, what);
  } catch (e) {
    showError(e, what);
  }
  box.removeAttribute('aria-busy');
  box.dataset.pesquisas = String(++searches);
  box.focus();
}

// Copies by the Clipboard API where the page is a secure context
// (localhost, HTTPS), else through a selected text field.
async function copy(text) {
  if (navigator.clipboard && window.isSecureContext) {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch (e) {
      // the fallback below
    }
  }
  const t = document.createElement('textarea');
  t.value = text;
  t.setAttribute('readonly', '');
  t.className = 'copia';
  document.body.appendChild(t);
  t.select();
  let ok = false;
  try {
    ok = document.execCommand('copy');
  } catch (e) {
    ok = false;
  }
  t.remove();
  return ok;
}

// ---- the forms ---------------------------------------------------------

function setUp() {
  new AddressBox($('endereco'));
  const formCep = $('form-cep');
  const cep = $('cep');
  formCep.addEventListener('submit', (e) => {
    e.preventDefault();
    const typed = cep.value.trim();
    if (!typed) {
      say('Digite um CEP (de 3 a 8 dígitos).', true);
      cep.focus();
      return;
    }
    cep.value = cepShown(typed);
    history.replaceState(null, '', '/?cep=' + enc(typed.replace(/-/g, '')));
    run('cep', {cep: typed}, `para o CEP ${cepShown(typed)}`);
  });
  // An address with ?cep= (a bookmark, the plain form's answer): that
  // search again, with the copy buttons.
  if (new URLSearchParams(location.search).get('cep')) formCep.requestSubmit();
  cep.addEventListener('blur', () => {
    if (/^\d{5}-?\d{3}$/.test(cep.value.trim())) cep.value = cepShown(cep.value);
  });

  $('tabelas').addEventListener('click', async (e) => {
    const b = e.target.closest('button.copiar');
    if (!b) return;
    const ok = await copy(b.dataset.cep);
    $('aviso').textContent = ok ? `CEP ${b.dataset.cep} copiado.` : 'Não foi possível copiar o CEP.';
  });

  const panel = $('painel-local');
  panel.hidden = false;
  const consulta = $('consulta');
  const showFields = () => {
    for (const f of panel.querySelectorAll('[data-para]')) {
      f.hidden = !f.dataset.para.split(' ').includes(consulta.value);
    }
    for (const o of panel.querySelectorAll('[data-opcional]')) {
      o.hidden = o.dataset.opcional !== consulta.value;
    }
  };
  consulta.addEventListener('change', showFields);
  showFields();

  const bairro = new Picker($('bairro'));
  // The neighbourhoods of the locality picked, loaded once the form asks
  // for a neighbourhood (a locality with one CEP has none).
  let bairrosOf = null;
  const loadBairros = () => {
    const loc = localidade.chosen;
    if (!loc || !uf.chosen || $('bairro').closest('.campo').hidden || bairrosOf === loc) return;
    bairrosOf = loc;
    getJson(API.bairros({uf: uf.chosen.value, localidade: loc.value, numero: loc.numero})).then(
        (rows) => bairro.setItems(rows.map((r) => ({
          label: r.bairro, key: key(r.bairro), names: [key(r.bairro)], value: r.bairro, numero: r.numero,
        }))), () => bairro.setItems([]));
  };
  const localidade = new Picker($('localidade'), () => {
    bairro.clear();
    bairrosOf = null;
    loadBairros();
  });
  consulta.addEventListener('change', loadBairros);
  const uf = new Picker($('uf'), (item) => {
    localidade.clear();
    bairro.clear();
    bairrosOf = null;
    getJson(API.localidades({uf: item.value})).then((rows) => {
      const seen = {};
      for (const r of rows) seen[key(r.localidade)] = (seen[key(r.localidade)] || 0) + 1;
      localidade.setItems(rows.map((r) => {
        let label = r.localidade;
        // Places of one name are told apart by their kind and municipality.
        if (seen[key(r.localidade)] > 1) {
          label += ` (${[r.tipo_localidade, r.subordinacao ? 'de ' + r.subordinacao : ''].filter(Boolean).join(', ') || r.numero})`;
        }
        return {label, key: key(label), names: [key(label)], value: r.localidade, numero: r.numero};
      }));
    }, () => localidade.setItems([]));
  });
  getJson(API.ufs()).then((rows) => uf.setItems(rows.map((r) => ({
    label: `${r.uf} — ${r.nome}`, key: key(`${r.uf} ${r.nome}`), names: [key(r.uf), key(r.nome)], value: r.uf,
  }))), () => say('Não foi possível carregar a lista de UFs.', true));

  $('form-local').addEventListener('submit', (e) => {
    e.preventDefault();
    for (const p of [uf, localidade, bairro]) p.settle();
    const c = consulta.value;
    const needs = $('localidade').closest('.campo').hidden ? [] : [localidade];
    const ufValue = uf.chosen ? uf.chosen.value : $('uf').value.trim();
    if (!ufValue) {
      say('Escolha a UF.', true);
      $('uf').focus();
      return;
    }
    if (c !== 'faixas' && needs.length && !$('localidade').value.trim()) {
      say('Escolha a localidade.', true);
      $('localidade').focus();
      return;
    }
    const p = {uf: ufValue};
    const loc = localidade.chosen;
    p.localidade = loc ? loc.value : $('localidade').value.trim();
    if (loc) p.numero = loc.numero;
    if (c === 'bairro' || c === 'faixas') {
      const b = bairro.chosen;
      p.bairro = b ? b.value : $('bairro').value.trim();
      if (b) p['numero-bairro'] = b.numero;
    }
    if (c === 'logradouro') {
      p.texto = $('texto').value.trim();
      p.tipo = $('tipo').value.trim();
    }
    if (c === 'grandes-usuarios' || c === 'unidades') p.nome = $('nome').value.trim();
    if (c === 'caixa-postal') p.caixa = $('caixa').value.trim();
    const place = [p.bairro, p.localidade, p.uf].filter(Boolean).join(', ');
    run(c, p, `em ${place}`);
  });
}

document.addEventListener('DOMContentLoaded', setUp);
