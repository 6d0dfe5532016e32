import { readFileSync } from 'node:fs';
import { Linter } from 'eslint';
import tseslint from 'typescript-eslint';
import zuno from '/work/wt/fam-errors/frontend/eslint-rules/index.js';
const files = JSON.parse(readFileSync('src/i18n/englishErrors.json','utf8')).filter(f=>!f.startsWith('src/devices/zuno/qz/'));
const only = process.argv.slice(2);
let total=0;
for (const file of (only.length?only:files)) {
  const linter = new Linter({ configType: 'flat' });
  const ms = linter.verify(readFileSync(file,'utf8'), [{files:['**/*.{ts,tsx}'],languageOptions:{parser:tseslint.parser,parserOptions:{ecmaFeatures:{jsx:true}}},plugins:{zuno},rules:{'zuno/no-literal-text':'error'}}],{filename:file}).filter(m=>m.messageId==='error');
  total+=ms.length;
  if (only.length) for (const m of ms) console.log(file+':'+m.line+': '+m.message.replace(/^An error.*?message: /,''));
  else console.log(ms.length, file);
}
console.log('total', total);
