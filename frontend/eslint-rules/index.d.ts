import type { ESLint, Rule } from 'eslint';

/** The front end's own lint rules (index.js). */
declare const plugin: ESLint.Plugin & { rules: { 'no-literal-text': Rule.RuleModule } };
export default plugin;
