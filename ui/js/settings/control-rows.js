// The rows of the Settings tab's style controls, written from the settings schema: each
// <template data-style-controls="group"> of the page becomes the rows of that group of the
// schema's form, before any script looks for a control. A template without a group, or a group
// of the form without its template, stops here with an error instead of leaving controls out.
(function () {
  'use strict';

  const schema = window.SettingsSchema;

  // An element with its attributes in the order given (the order the page has always had).
  function make(tag, attributes, children = []) {
    const element = document.createElement(tag);
    for (const [name, value] of attributes) element.setAttribute(name, String(value));
    element.append(...children);
    return element;
  }

  const label = (c) => make('label', [['class', 'form-label settings-label'], ['for', c.id]], [c.label]);
  const bounds = (c) => [['min', c.min], ['max', c.max], ['step', c.step]];

  function slider(c, attributes = []) {
    return [
      make('input', [['id', c.id], ['class', 'form-range'], ['type', 'range'], ...bounds(c), ...attributes]),
      make('span', [['id', `${c.id}-value`], ['class', 'settings-range-value']]),
    ];
  }

  // One row: a labelled range, a colour (with its opacity slider when it has one), a number or a
  // list in a labelled field, or a switch.
  function row(c) {
    switch (c.kind) {
      case 'range':
        return make('div', [['class', 'settings-range']], [label(c), make('div', [['class', 'settings-inline']], slider(c))]);
      case 'color': {
        const alpha = schema.alphaOf(c.id);
        const inline = [make('input', [['id', c.id], ['class', 'form-control form-control-color form-control-sm'], ['type', 'color']])];
        if (alpha) inline.push(...slider(alpha, [['aria-label', alpha.label]]));
        return make('div', [['class', 'settings-color']], [label(c), make('div', [['class', 'settings-inline']], inline)]);
      }
      case 'number':
        return make('div', [['class', 'settings-field']], [label(c),
          make('input', [['id', c.id], ['class', 'form-control form-control-sm settings-number'], ['type', 'number'], ...bounds(c)])]);
      case 'select':
      case 'font': {
        const options = (c.options || []).map(([value, text]) => make('option', [['value', value]], [text]));
        return make('div', [['class', 'settings-field']], [label(c),
          make('select', [['id', c.id], ['class', 'form-select form-select-sm']], options)]);
      }
      case 'switch':
        return make('div', [['class', 'form-check form-switch']], [
          make('input', [['class', 'form-check-input'], ['type', 'checkbox'], ['role', 'switch'], ['id', c.id]]),
          make('label', [['class', 'form-check-label'], ['for', c.id]], [c.label]),
        ]);
      default:
        throw new Error(`The settings control ${c.id} has a kind the form cannot draw: ${c.kind}.`);
    }
  }

  function rowsOf(group) {
    return group.controls.map((id) => {
      const c = schema.control(id);
      if (!c) throw new Error(`The settings group ${group.group} names no control ${id}.`);
      return row(c);
    });
  }

  const groups = new Map(schema.form.filter((g) => !g.written).map((g) => [g.group, g]));
  for (const template of document.querySelectorAll('template[data-style-controls]')) {
    const name = template.dataset.styleControls;
    const group = groups.get(name);
    if (!group) throw new Error(`The page has a place for settings group ${name}, which the schema lacks.`);
    groups.delete(name);
    template.replaceWith(...rowsOf(group));
  }
  if (groups.size) throw new Error(`The page has no place for settings groups ${[...groups.keys()].join(', ')}.`);
})();
