/** A row of toggle buttons, one pressed: the value pickers of the QZ settings pages. */

export function Buttons<T extends string | number | boolean>({
  value,
  options,
  onPick,
  disabled,
  label,
}: {
  value: T | null;
  options: Array<[T, string]>;
  onPick(v: T): void;
  disabled?: boolean;
  label: string;
}) {
  return (
    <div className="qz-buttons" role="group" aria-label={label}>
      {options.map(([v, text]) => (
        <button key={String(v)} type="button" aria-pressed={value === v} disabled={disabled} onClick={() => onPick(v)}>
          {text}
        </button>
      ))}
    </div>
  );
}
