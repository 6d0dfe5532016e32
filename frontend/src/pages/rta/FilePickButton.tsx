/**
 * A button that opens the file chooser and hands over the picked file; the
 * same file may be picked again right after.
 */
import { useRef } from 'react';

export interface FilePickButtonProps {
  label: string;
  accept: string;
  onFile(file: File): void;
  disabled?: boolean;
  title?: string;
  className?: string;
  /** Test ids of the button and of its file input. */
  testId: string;
  fileTestId: string;
}

export function FilePickButton({
  label,
  accept,
  onFile,
  disabled,
  title,
  className,
  testId,
  fileTestId,
}: FilePickButtonProps) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button
        type="button"
        className={className}
        disabled={disabled}
        title={title}
        data-testid={testId}
        onClick={() => input.current?.click()}
      >
        {label}
      </button>
      <input
        ref={input}
        type="file"
        hidden
        accept={accept}
        data-testid={fileTestId}
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          if (file) onFile(file);
        }}
      />
    </>
  );
}
