/**
 * The front end's own lint rules.
 *
 * `zuno/no-literal-text`: a text the user reads comes from the text tables
 * (`src/i18n/tables/`) in the user's language. The rule finds what bypasses
 * them: JSX text, the labels of elements and components (aria-label, title,
 * placeholder, alt, label and the like, as props or as the fields of the
 * objects a component is given), strings and templates shown as JSX
 * children, the messages of thrown errors and of the browser's own dialogs.
 *
 * A text counts when it holds a word (two letters in a row). Not counted: a
 * text key (`group.name`); a text made only of the `fixed` words of the
 * options (units and names that read the same in every language), digits and
 * signs; and, as an error's message, a single code such as `no-device` or
 * `notBackup` (the page maps codes to keys). Any other literal that stays as
 * it is in every language is let through on its line with a disable comment
 * that says why.
 */

/** Props whose value the user reads or hears. */
const LABEL_PROPS = new Set([
  'aria-label',
  'aria-description',
  'aria-roledescription',
  'aria-valuetext',
  'aria-placeholder',
  'title',
  'placeholder',
  'alt',
  'label',
  'hint',
  'message',
  'description',
  'heading',
  'subtitle',
  'tooltip',
  'caption',
]);

/** Props such as `ariaLabel`, `valueText`, `emptyMessage` or `confirmLabel`. */
const LABEL_PROP_NAME = /[a-z](?:Label|Text|Title|Message|Hint|Placeholder)$/;

const isLabelProp = (name) => LABEL_PROPS.has(name) || LABEL_PROP_NAME.test(name);

/** The browser's dialogs, whose message the user reads. */
const SHOWN_CALLS = new Set(['alert', 'confirm', 'prompt']);

const WORD = /\p{L}{2}/u;
const KEY = /^[A-Za-z][A-Za-z0-9_]*(?:\.[A-Za-z0-9_-]+)+$/;
/** One lower-case or camel-case token: an error code, not a sentence. */
const CODE = /^[a-z][A-Za-z0-9]*(?:[-_][A-Za-z0-9]+)*$/;
/** Where a template's value goes. */
const SLOT = '\u2009#\u2009';

/** The node's literal text parts (a string, a template with marks for its values, both branches of a choice). */
function literalTexts(node) {
  if (!node) return [];
  switch (node.type) {
    case 'Literal':
      return typeof node.value === 'string' ? [node.value] : [];
    case 'TemplateLiteral':
      return [node.quasis.map((quasi) => quasi.value.cooked ?? '').join(SLOT)];
    case 'ConditionalExpression':
      return [...literalTexts(node.consequent), ...literalTexts(node.alternate)];
    case 'LogicalExpression':
      return [...literalTexts(node.left), ...literalTexts(node.right)];
    case 'BinaryExpression':
      return node.operator === '+' ? [...literalTexts(node.left), ...literalTexts(node.right)] : [];
    case 'JSXExpressionContainer':
    case 'TSAsExpression':
    case 'TSSatisfiesExpression':
      return literalTexts(node.expression);
    default:
      return [];
  }
}

function calleeName(callee) {
  if (callee.type === 'Identifier') return callee.name;
  if (callee.type === 'MemberExpression' && !callee.computed && callee.property.type === 'Identifier')
    return callee.property.name;
  return null;
}

const noLiteralText = {
  meta: {
    type: 'problem',
    docs: { description: 'Texts the user reads come from the text tables.' },
    schema: [
      {
        type: 'object',
        properties: {
          fixed: { type: 'array', items: { type: 'string' } },
          // Whether an error's message is looked at (a file still on the list of English error messages is not).
          errors: { type: 'boolean' },
          // Whether the label fields of object literals are looked at (in components, where they are shown).
          objectLabels: { type: 'boolean' },
        },
        additionalProperties: false,
      },
    ],
    messages: {
      jsxText: 'Text shown in the page comes from the text tables (t(key)), not from the source: "{{text}}".',
      prop: 'The {{prop}} the user reads comes from the text tables (t(key)), not from the source: "{{text}}".',
      error:
        'An error the user may see carries a text key and values (makeError(key, values)), not an English message: "{{text}}".',
      shown: 'A message the user reads comes from the text tables (t(key)): "{{text}}".',
    },
  },
  create(context) {
    const { fixed = [], errors = true, objectLabels = false } = context.options[0] ?? {};
    const escaped = fixed
      .slice()
      .sort((a, b) => b.length - a.length)
      .map((word) => word.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&'));
    const FIXED = escaped.length ? new RegExp(`(?<![\\p{L}\\d])(?:${escaped.join('|')})(?![\\p{L}])`, 'gu') : null;

    const isText = (value, codesAllowed) => {
      if (typeof value !== 'string') return false;
      const text = value.trim();
      if (!WORD.test(text) || KEY.test(text)) return false;
      if (codesAllowed && CODE.test(text)) return false;
      return WORD.test(FIXED ? text.replace(FIXED, ' ') : text);
    };
    const textOf = (node, codesAllowed = false) => literalTexts(node).find((text) => isText(text, codesAllowed));
    const excerpt = (text) => {
      const trimmed = text.replaceAll(SLOT, ' … ').trim().replace(/\s+/g, ' ');
      return trimmed.length > 60 ? `${trimmed.slice(0, 57)}…` : trimmed;
    };

    return {
      JSXText(node) {
        if (isText(node.value, false))
          context.report({ node, messageId: 'jsxText', data: { text: excerpt(node.value) } });
      },
      JSXExpressionContainer(node) {
        if (node.parent.type !== 'JSXElement' && node.parent.type !== 'JSXFragment') return;
        const text = textOf(node.expression);
        if (text !== undefined) context.report({ node, messageId: 'jsxText', data: { text: excerpt(text) } });
      },
      JSXAttribute(node) {
        const name = node.name.type === 'JSXIdentifier' ? node.name.name : null;
        if (!name || !isLabelProp(name) || !node.value) return;
        const text = textOf(node.value);
        if (text !== undefined) context.report({ node, messageId: 'prop', data: { prop: name, text: excerpt(text) } });
      },
      Property(node) {
        const key =
          node.key.type === 'Identifier' ? node.key.name : node.key.type === 'Literal' ? node.key.value : null;
        if (!objectLabels || node.computed || typeof key !== 'string' || !isLabelProp(key)) return;
        const text = textOf(node.value);
        if (text !== undefined) context.report({ node, messageId: 'prop', data: { prop: key, text: excerpt(text) } });
      },
      'NewExpression, CallExpression'(node) {
        const name = calleeName(node.callee);
        if (!name) return;
        const [first] = node.arguments;
        if (/^(?:[A-Z]\w*)?Error$/.test(name)) {
          if (!errors) return;
          const text = textOf(first, true);
          if (text !== undefined) context.report({ node, messageId: 'error', data: { text: excerpt(text) } });
        } else if (SHOWN_CALLS.has(name) && node.callee.type === 'Identifier') {
          const text = textOf(first);
          if (text !== undefined) context.report({ node, messageId: 'shown', data: { text: excerpt(text) } });
        }
      },
    };
  },
};

export default { rules: { 'no-literal-text': noLiteralText } };
