import { Container, Text, Title } from "@mantine/core";
import { isRouteErrorResponse, useRouteError } from "react-router-dom";

export function ErrorPage() {
  const error = useRouteError();
  const status = isRouteErrorResponse(error) ? error.status : 500;
  const message = isRouteErrorResponse(error)
    ? error.statusText || String(error.data ?? "")
    : error instanceof Error
      ? error.message
      : String(error);
  return (
    <Container component="main" py="xl">
      <Title order={1}>{status}</Title>
      <Text>{message}</Text>
    </Container>
  );
}
