import { useId, type ReactNode } from "react";
import { Group, Text } from "@mantine/core";

// One setting of the editor: its term, what it does, and on the right its
// control. A control that takes a label gets the term as its label through
// the id it is handed.
export function SettingRow({
  term,
  description = [],
  control,
}: {
  term: string;
  description?: ReactNode[];
  control?: (id: string) => ReactNode;
}) {
  const id = useId();
  return (
    <Group justify="space-between" wrap="nowrap" gap="lg" py="xs" className="brevantis-setting" data-setting={term}>
      <div>
        <Text component="label" htmlFor={id} fw={700} display="block">
          {term}
        </Text>
        {description.map((line, i) => (
          <Text key={i} size="sm" className="brevantis-muted">
            {line}
          </Text>
        ))}
      </div>
      {control && <div style={{ flexShrink: 0 }}>{control(id)}</div>}
    </Group>
  );
}
